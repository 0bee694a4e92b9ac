// The key script's grammar: key names, the host's own keys, the listener's settings
// (speed:0.9, transpose:-2, volume:80), +DURATION waits, snap:FILE and end, separated by blanks.
#include "host/run/key_script.h"
#include "host/run/settings.h"
#include "host/screens/commands.h"
#include "host/screens/key_mapping.h"
#include "host/screens/snapshot.h"
#include "machine/key_codes.h"

// The player's items are its keys' codes (the pause is the keyboard's Space).
uint16_t host_key_for_name(const std::string& name) {
    const command_key* key = player_key_named(name);
    // Zero stands for no such key; parse_key_script relies on it to go on to the keyboard's names.
    return key ? key->code : 0;
}

// Takes the text word by word, and the first form that fits a word decides its item. A failure
// empties `items`, so a caller gets a whole script or none, and `error` quotes the word at fault.
// Empty or blank text succeeds with no items.
bool parse_key_script(const std::string& text, std::vector<key_script_item>& items,
                      std::string& error) {
    items.clear();
    size_t at = 0;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (at < text.size()) {
        if (blank(text[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < text.size() && !blank(text[end])) ++end;
        const std::string word = text.substr(at, end - at);
        // Moved past the word before it is judged, so no branch below has to advance it.
        at = end;
        key_script_item item{key_script_item::key, 0, 0, {}};
        // A lone "+" is no wait and falls through to the key names.
        if (word.size() > 1 && word[0] == '+') {
            item.kind = key_script_item::wait;
            // parse_duration also holds the limit of a day: +24h passes, +25h is refused.
            if (!parse_duration(word.substr(1), item.wait_units)) {
                error = "bad wait '" + word +
                        "' (a whole number of ms, s, m or h up to a day, as +250ms)";
                items.clear();
                return false;
            }
        } else if (word.rfind("snap:", 0) == 0) {
            item.kind = key_script_item::snap;
            item.path = word.substr(5);
            if (!snapshot_name_ok(item.path)) {
                error = "snapshot '" + word + "' needs a .png or .pbm file";
                items.clear();
                return false;
            }
        } else if (word.rfind("seek:", 0) == 0) {
            // seek:TIME from the song's start, seek:+DURATION and seek:-DURATION from where it is.
            item.kind = key_script_item::seek;
            std::string time = word.substr(5);
            if (!time.empty() && (time[0] == '+' || time[0] == '-')) {
                // The direction is kept in `code` (0 from the start, 1 forward, 2 back), as
                // parse_duration takes no sign: seek:-10s becomes code 2 with ten seconds in
                // `wait_units`.
                item.code = time[0] == '+' ? 1 : 2;
                time.erase(0, 1);
            }
            // A signed seek takes a duration only, so seek:1:30 is 90 seconds but seek:+1:30 is
            // refused.
            if (!(item.code ? parse_duration(time, item.wait_units)
                            : parse_song_time(time, item.wait_units))) {
                error = "bad seek '" + word + "' (seek:90s, seek:1:30, seek:+10s, seek:-10s)";
                items.clear();
                return false;
            }
        } else if (const size_t colon = word.find(':');
                   colon != std::string::npos &&
                   (word.rfind("speed:", 0) == 0 || word.rfind("transpose:", 0) == 0 ||
                    word.rfind("volume:", 0) == 0)) {
            // A setting of the listener's, handed to the host in order, as its keys are.
            const std::string name = word.substr(0, colon), value = word.substr(colon + 1);
            item.kind = key_script_item::host_key;
            int v = 0;
            bool ok = false;
            const char* range = nullptr;
            if (name == "speed") {
                ok = parse_speed(value, v);
                // The value travels inside the code, in thousandths: 0.9 and 90% both give
                // host_code_speed + 900. After a failed parse the code means nothing, and the item
                // is dropped below.
                item.code = static_cast<uint16_t>(host_code_speed + v);
                range = speed_range;
            } else if (name == "transpose") {
                ok = parse_transpose(value, v);
                // Adding 24 turns -24..24 into 0..48, so a code never falls below its base: -2
                // gives host_code_transpose + 22.
                item.code = static_cast<uint16_t>(host_code_transpose + 24 + v);
                range = transpose_range;
            } else {
                ok = parse_volume(value, v);
                item.code = static_cast<uint16_t>(host_code_volume + v);
                range = volume_range;
            }
            if (!ok) {
                error = "bad " + name + " '" + word + "' (" + range + ")";
                items.clear();
                return false;
            }
        } else if (word == "end") {
            // Parsing goes on after it, so a bad word behind "end" still fails the script.
            item.kind = key_script_item::end;
        } else if (const uint16_t host = host_key_for_name(word); host != 0) {
            // The host's names are tried first, so one that the keyboard shares goes to the host.
            item.kind = key_script_item::host_key;
            item.code = host;
        } else {
            item.code = key_code_for_name(word);
            if (item.code == 0) {
                error = "unknown key '" + word + "'";
                items.clear();
                return false;
            }
        }
        items.push_back(item);
    }
    return true;
}

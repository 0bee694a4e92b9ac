// The manual page and the completion against the table of commands: each key the table has is
// in the manual's KEYS section and no other, and the completion offers the player's items.
#include "host/screens/commands.h"
#include "player_run.h"
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

// The keys the KEYS section names: the first words of each `.TP` entry's `.B`/`.BR` line,
// the commas and quotes of troff taken out ("Left", "Right" from `.BR Left ", " Right`).
std::set<std::string> manual_keys() {
    std::ifstream page(VARNOLO_SOURCE_DIR "/docs/varnolo.1");
    std::set<std::string> keys;
    bool in_keys = false, after_tp = false;
    for (std::string line; std::getline(page, line);) {
        if (line.rfind(".SH", 0) == 0) in_keys = line == ".SH KEYS";
        if (!in_keys) continue;
        if (line == ".TP") {
            after_tp = true;
            continue;
        }
        if (after_tp && (line.rfind(".B ", 0) == 0 || line.rfind(".BR ", 0) == 0)) {
            std::istringstream words(line.substr(line.find(' ') + 1));
            bool key = true; // .BR alternates: key, separator, key ...
            for (std::string word; words >> word;) {
                if (word.front() == '"') {
                    // A quoted separator, which may hold blanks.
                    while (word.size() < 2 || word.back() != '"') {
                        std::string more;
                        if (!(words >> more)) break;
                        word += " " + more;
                    }
                    key = true;
                    continue;
                }
                if (key) keys.insert(word);
                key = line.rfind(".B ", 0) == 0;
            }
        }
        after_tp = false;
    }
    return keys;
}

TEST(CommandsDocs, TheManualPageNamesEveryKeyOfTheTableAndNoOther) {
    std::set<std::string> table;
    for (int i = 0; i < command_count; ++i)
        for (const command_key& key : commands[i].keys)
            if (key.label) table.insert(key.label);
    EXPECT_EQ(manual_keys(), table);
}

TEST(CommandsDocs, TheManualAndTheCompletionNameThePlayersScriptItems) {
    const std::string page = read_text(VARNOLO_SOURCE_DIR "/docs/varnolo.1");
    const size_t keys_entry = page.find(".B VARNOLO_KEYS\n");
    ASSERT_NE(keys_entry, std::string::npos);
    const std::string entry = page.substr(keys_entry, page.find(".TP", keys_entry) - keys_entry);
    const std::string completion =
        read_text(VARNOLO_SOURCE_DIR "/packaging/varnolo-completion.bash");
    const size_t items = completion.find("_varnolo_key_items=(");
    ASSERT_NE(items, std::string::npos);
    const std::string listed = completion.substr(items, completion.find(')', items) - items) + " ";
    for (int i = 0; i < command_count; ++i)
        for (const command_key& key : commands[i].keys) {
            if (!key.script) continue;
            EXPECT_TRUE(entry.find(std::string(" ") + key.script + " ") != std::string::npos ||
                        entry.find(std::string(" ") + key.script + " ,") != std::string::npos)
                << key.script << " is not in the manual's VARNOLO_KEYS";
            EXPECT_NE(listed.find(std::string(" ") + key.script + " "), std::string::npos)
                << key.script << " is not offered by the completion";
        }
}

} // namespace

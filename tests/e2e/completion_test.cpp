// The bash completion, loaded into bash as bash-completion loads it and asked as bash asks when
// Tab is pressed: the options (every one the help lists), the values of a setting, the targets
// of a port with the files after wav: and capture:, and song files.
#include "host/run/settings.h"
#include "player_run.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the completion offers for `line`, typed in `dir` with the cursor at its end: one word a
// line, as bash would put in place of the word under the cursor.
std::vector<std::string> complete(const std::string& dir, const std::string& line) {
    const std::string script = dir + "/ask.sh";
    std::ofstream(script) << "source '" VARNOLO_SOURCE_DIR "/packaging/varnolo-completion.bash'\n"
                          << "complete -p varnolo >/dev/null || exit 1\n"
                          << "COMP_LINE=$1; COMP_POINT=${#COMP_LINE}\n"
                          << "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
                          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                          << "_varnolo varnolo\n"
                          << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string out = dir + "/offered.txt";
    const std::string command =
        "cd '" + dir + "' && bash --norc --noprofile ask.sh '" + line + "' >offered.txt 2>&1";
    if (std::system(command.c_str()) != 0) return {"(bash failed)"};
    std::vector<std::string> words;
    std::istringstream text(read_text(out));
    for (std::string word; std::getline(text, word);)
        if (!word.empty()) words.push_back(word);
    return words;
}

std::set<std::string> as_set(const std::vector<std::string>& words) {
    return {words.begin(), words.end()};
}

TEST(Completion, OffersEveryOptionTheHelpLists) {
    if (!program_installed("bash")) GTEST_SKIP() << "bash is not installed";
    const std::string dir = scratch_dir();
    std::set<std::string> listed;
    const std::string usage = usage_text();
    const std::regex option("\n  (?:-[a-zA-Z], )?    (--[a-z0-9-]+)|\n  -[a-zA-Z], (--[a-z0-9-]+)");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it)
        listed.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    ASSERT_GT(listed.size(), 10u) << usage;
    std::set<std::string> offered;
    for (const std::string& word : complete(dir, "varnolo --")) {
        EXPECT_EQ(word.rfind("--", 0), 0u) << word;
        offered.insert(word.substr(0, word.find('=')));
    }
    EXPECT_EQ(offered, listed);
    // An option that takes a value is offered with its '=', a flag without.
    EXPECT_EQ(as_set(complete(dir, "varnolo --vi")),
              (std::set<std::string>{"--video=", "--virtual"}));
    EXPECT_EQ(as_set(complete(dir, "varnolo song.mid -")).count("-o"), 1u);
}

TEST(Completion, OffersTheValuesOfASettingAndTheTargetsOfAPort) {
    if (!program_installed("bash")) GTEST_SKIP() << "bash is not installed";
    const std::string dir = scratch_dir();
    for (const char* file : {"take.wav", "take.txt", "tune.mid"}) std::ofstream(dir + "/" + file);
    struct case_ {
        std::string line;
        std::set<std::string> offered;
    };
    const case_ cases[] = {
        // After '=' bash puts only what follows it in place.
        {"varnolo --video=t", {"term"}},
        {"varnolo --video ", {"sdl", "term", "none"}},
        {"varnolo --scale=", {"sharp", "integer"}},
        {"varnolo --priority n", {"normal"}},
        {"varnolo -d s", {"synth"}},
        {"varnolo -d j", {"jack", "jack:"}},
        {"varnolo --com2 n", {"null"}},
        {"varnolo --com1=c", {"capture:"}},
        // After ':' likewise: the file after the prefix.
        {"varnolo --com1 wav:ta", {"take.wav", "take.txt"}},
        {"varnolo --com1=capture:tu", {"tune.mid"}},
        {"varnolo -o ta", {"take.wav", "take.txt"}},
    };
    for (const case_& c : cases) EXPECT_EQ(as_set(complete(dir, c.line)), c.offered) << c.line;
    // A port's targets include the devices there are.
    const std::set<std::string> targets = as_set(complete(dir, "varnolo -d "));
    for (const char* target :
         {"synth", "jack", "jack:", "alsa", "alsa:", "wav:", "capture:", "null"})
        EXPECT_EQ(targets.count(target), 1u) << target;
    if (access("/dev/ttyS0", F_OK) == 0) {
        EXPECT_EQ(targets.count("/dev/ttyS0"), 1u);
    }
}

TEST(Completion, OffersSongFilesAndFolders) {
    if (!program_installed("bash")) GTEST_SKIP() << "bash is not installed";
    const std::string dir = scratch_dir();
    for (const char* file : {"one.mid", "TWO.MID", "three.midi", "notes.txt", "take.wav"})
        std::ofstream(dir + "/" + file);
    std::filesystem::create_directory(dir + "/more songs");
    EXPECT_EQ(as_set(complete(dir, "varnolo ")),
              (std::set<std::string>{"one.mid", "TWO.MID", "three.midi", "more songs"}));
    // The name is matched as typed, its extension in either case.
    EXPECT_EQ(as_set(complete(dir, "varnolo --merge T")), (std::set<std::string>{"TWO.MID"}));
}

} // namespace

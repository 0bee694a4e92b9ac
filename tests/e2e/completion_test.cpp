// The bash completion, loaded into bash as bash-completion loads it and asked as bash asks when
// Tab is pressed: the options (every one the help lists), the values of a setting, the targets
// of a port with the files after wav: and capture: and the running JACK server's MIDI inputs
// after jack:, and song files; and varnolo-merge's options and files.
#include "host/line/backends.h"
#include "host/run/settings.h"
#include "jack_server.h"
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

// What the completion of `program` (varnolo, varnolo-merge) offers for `line`, typed in `dir`
// with the cursor at its end, with the variables `env` ("NAME='value' ..."): one word a line, as
// bash would put in place of the word under the cursor.
std::vector<std::string> complete(const std::string& dir, const std::string& line,
                                  const std::string& env = "",
                                  const std::string& program = "varnolo") {
    const std::string script = dir + "/ask.sh";
    std::string function = "_" + program;
    std::replace(function.begin(), function.end(), '-', '_');
    std::ofstream(script) << "source '" VARNOLO_SOURCE_DIR "/packaging/" << program
                          << "-completion.bash'\n"
                          << "complete -p " << program << " >/dev/null || exit 1\n"
                          << "COMP_LINE=$1; COMP_POINT=${#COMP_LINE}\n"
                          << "read -ra COMP_WORDS <<<\"$COMP_LINE\"\n"
                          << "[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')\n"
                          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                          << function << " " << program << "\n"
                          << "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    const std::string out = dir + "/offered.txt";
    const std::string command = "cd '" + dir + "' && " + env + " bash --norc --noprofile ask.sh '" +
                                line + "' >offered.txt 2>&1";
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
    NEED_PROGRAM("bash");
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
    NEED_PROGRAM("bash");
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
        {"varnolo -o -", {"-"}},
        {"varnolo --format=f", {"flac"}},
        {"varnolo --format ", {"wav", "flac", "ogg", "aiff", "capture"}},
    };
    for (const case_& c : cases) EXPECT_EQ(as_set(complete(dir, c.line)), c.offered) << c.line;
    // A port's targets are the backend table's, and the devices there are.
    const std::set<std::string> targets = as_set(complete(dir, "varnolo -d "));
    for (const std::string& target : backend_prefixes())
        EXPECT_EQ(targets.count(target), 1u) << target << " is not offered";
    // A setting of a few values offers each of them.
    for (const char* option : {"video", "scale", "priority", "port"}) {
        const std::vector<std::string> choices = setting_choices(option);
        EXPECT_FALSE(choices.empty()) << option;
        EXPECT_EQ(as_set(complete(dir, std::string("varnolo --") + option + " ")),
                  std::set<std::string>(choices.begin(), choices.end()))
            << option;
    }
    if (access("/dev/ttyS0", F_OK) == 0) {
        EXPECT_EQ(targets.count("/dev/ttyS0"), 1u);
    }
}

TEST(Completion, OffersSongFilesAndFolders) {
    NEED_PROGRAM("bash");
    const std::string dir = scratch_dir();
    for (const char* file : {"one.mid", "TWO.MID", "three.midi", "notes.txt", "take.wav"})
        std::ofstream(dir + "/" + file);
    std::filesystem::create_directory(dir + "/more songs");
    EXPECT_EQ(as_set(complete(dir, "varnolo ")),
              (std::set<std::string>{"one.mid", "TWO.MID", "three.midi", "more songs"}));
    // The name is matched as typed, its extension in either case.
    EXPECT_EQ(as_set(complete(dir, "varnolo --merge T")), (std::set<std::string>{"TWO.MID"}));
}

// After jack: the MIDI inputs of the running server, as the player lists them; none, and at
// once, when no server runs.
TEST(Completion, AfterJackOffersTheMidiInputsOfTheRunningServer) {
    NEED_PROGRAM("bash");
    jack_test_server server;
    ASSERT_TRUE(server.failure().empty()) << server.failure();
    jack_receiver receiver(server.name());
    ASSERT_TRUE(receiver.ready());
    const std::string dir = scratch_dir();
    const std::string exe = VARNOLO_EXE;
    const std::string path = "PATH='" + exe.substr(0, exe.rfind('/')) + "':\"$PATH\" ";
    const std::string env = path + "JACK_DEFAULT_SERVER='" + server.name() + "'";
    const std::string port = receiver.port_name(); // receiver-PID-N:in
    // Bash puts in place only what follows the last ':'.
    EXPECT_EQ(as_set(complete(dir, "varnolo -d jack:", env)).count(port), 1u)
        << testing::PrintToString(complete(dir, "varnolo -d jack:", env));
    EXPECT_EQ(complete(dir, "varnolo --com2=jack:" + port.substr(0, 10), env),
              std::vector<std::string>{port});
    const std::string client = port.substr(0, port.find(':') + 1);
    EXPECT_EQ(complete(dir, "varnolo -d jack:" + client, env), std::vector<std::string>{"in"});
    EXPECT_EQ(complete(dir, "varnolo -d jack:nobody", env), std::vector<std::string>{});

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(complete(dir, "varnolo -d jack:", path + "JACK_DEFAULT_SERVER=no-such-server"),
              std::vector<std::string>{});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Completion, VarnoloMergeOffersItsOptionsThenAMidiFileAndTheFileToWrite) {
    NEED_PROGRAM("bash");
    const std::string dir = scratch_dir();
    for (const char* file : {"one.mid", "TWO.MID", "notes.txt"}) std::ofstream(dir + "/" + file);
    std::filesystem::create_directory(dir + "/more");
    const auto merge = [&](const std::string& line) {
        return as_set(complete(dir, line, "", "varnolo-merge"));
    };
    const std::set<std::string> songs = {"one.mid", "TWO.MID", "more/"};
    EXPECT_EQ(merge("varnolo-merge "), songs);
    EXPECT_EQ(merge("varnolo-merge o"), (std::set<std::string>{"one.mid"}));
    EXPECT_EQ(merge("varnolo-merge one.mid "), songs) << "OUT";
    EXPECT_EQ(merge("varnolo-merge one.mid out.mid "), std::set<std::string>{}) << "no third";
    EXPECT_EQ(merge("varnolo-merge --"), (std::set<std::string>{"--help", "--version", "--"}));
    EXPECT_EQ(merge("varnolo-merge -"),
              (std::set<std::string>{"--help", "--version", "-h", "-V", "--"}));
    EXPECT_EQ(merge("varnolo-merge -- -"), std::set<std::string>{}) << "a file named so";
    // Every option the help lists, and no other.
    const std::string help = command_output("'" VARNOLO_MERGE_EXE "' --help");
    const std::regex option("\n  (-[a-zA-Z]), (--[a-z-]+)");
    std::set<std::string> listed = {"--"};
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
         it != std::sregex_iterator(); ++it)
        listed.insert({(*it)[1].str(), (*it)[2].str()});
    EXPECT_EQ(merge("varnolo-merge -"), listed) << help;
}

} // namespace

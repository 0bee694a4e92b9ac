// scripts/check-layers run on scratch trees: folders that include each other in a cycle fail
// unless docs/architecture.md names one of the cycle's arrows as a back arrow with a reason, a
// back arrow the code does not have fails, and so does a host library's header outside
// src/host, and a program header included by the host where docs/architecture.md lists no such
// include.
#include "case_names.h"
#include "player_run.h"
#include "scratch_dir.h"
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The script on the tree at `root`: its exit status and what it said on standard error.
player_result check_layers(const std::string& root) {
    // Both files lie at the root of the scratch tree, beside `src` and `docs`, and are read back
    // only after the script has ended.
    const std::string out_path = root + "/check-out.txt", err_path = root + "/check-err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        // The redirection happens in the child alone, so the test's own streams stay as they are.
        // A stream that cannot be redirected ends the child with 127, a status no case expects.
        if (!freopen("/dev/null", "rb", stdin) || !freopen(out_path.c_str(), "wb", stdout) ||
            !freopen(err_path.c_str(), "wb", stderr))
            _exit(127);
        // execv takes an array of writable `char*`, so the script's path and the root are held in
        // local, non-const strings whose buffers stay valid until the call.
        std::string script = std::string(VARNOLO_SOURCE_DIR) + "/scripts/check-layers";
        std::string tree = root;
        char* argv[] = {script.data(), tree.data(), nullptr};
        execv(script.c_str(), argv);
        // Reached only when execv fails. `_exit` skips the exit handlers and stream buffers copied
        // from the test process, which would otherwise run or be written a second time.
        _exit(127);
    }
    int wstatus = 0;
    // Waiting first makes sure that the script has written all of its output before the files are
    // read.
    waitpid(pid, &wstatus, 0);
    // A script killed by a signal gives -1, which differs from both the 0 and the 1 that the cases
    // expect, so a crash never passes as a finding.
    return {WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1, read_text(out_path),
            read_text(err_path)};
}

// One scratch tree and the verdict expected on it. `what` is also turned into the test's name by
// `case_name`, and GoogleTest needs those names to differ within the suite, so a new case needs
// wording of its own.
struct tree_case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files; // path under the root, text
    int status;
    const char* said; // part of the failure's line; empty when the tree passes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `tree_case`; without it a failure would show the parameter as raw bytes.
void PrintTo(const tree_case& c, std::ostream* os) {
    *os << c.what;
}

class CheckLayers : public ::testing::TestWithParam<tree_case> {};

// Builds the case's files in a fresh folder, runs the script on it, and compares the status and
// standard error.
TEST_P(CheckLayers, OnAScratchTree) {
    const tree_case& c = GetParam();
    const std::string root = scratch_dir();
    for (const auto& [path, text] : c.files) {
        // An ofstream does not create missing folders, so the parents are made first; several
        // files may share one, as an existing folder is no error here.
        std::filesystem::create_directories(std::filesystem::path(root + "/" + path).parent_path());
        // The temporary stream closes at the end of the statement, so each file is complete on
        // disk before the script starts.
        std::ofstream(root + "/" + path) << text;
    }
    const player_result result = check_layers(root);
    EXPECT_EQ(result.status, c.status) << result.err;
    // A failing tree needs only its fragment somewhere in the output, while a passing tree must
    // leave standard error empty.
    if (*c.said)
        EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    else
        EXPECT_EQ(result.err, "");
}

// Two folders of the program: `sequencer` calls `pc`, and a cycle is `pc` calling back.
const std::pair<std::string, std::string> sequencer_calls_pc{
    "src/sequencer/playback.cpp",
    "#include \"sequencer/playback.h\"\n#include \"pc/midi_port.h\"\n"};
// Gives the include in `sequencer_calls_pc` a header to point at. It includes nothing itself, so
// `pc` has no arrow out until `pc_calls_back` joins the tree.
const std::pair<std::string, std::string> pc_alone{"src/pc/midi_port.h", "#pragma once\n"};
// The second include closes the cycle: `sequencer` -> `pc` from playback.cpp, and `pc` ->
// `sequencer` from here. The first stays inside its own folder.
const std::pair<std::string, std::string> pc_calls_back{
    "src/pc/tempo_timer.cpp",
    "#include \"pc/midi_port.h\"\n#include \"sequencer/timer_counters.h\"\n"};
// The target of the include in `pc_calls_back`; its own include is a standard header and adds no
// arrow between folders.
const std::pair<std::string, std::string> sequencer_headers{"src/sequencer/timer_counters.h",
                                                            "#pragma once\n#include <atomic>\n"};

// With an empty string the document still exists but names no back arrow and lists no host
// include. Each entry passed in brings its own newline.
std::pair<std::string, std::string> doc(const std::string& lines) {
    return {"docs/architecture.md", "# Architecture\n\n" + lines};
}

// Most cases differ from a neighbour by one file or one line of the document, so the verdict hangs
// on that change alone: the same cycle passes with a reasoned back arrow and fails when the text
// after the colon is missing. In a host include entry the left path is relative to `src/host` and
// the right one to `src`. Where a message carries a line number, it is that of the offending
// include: `console/dialog_save.h` is the second line of session.cpp, hence `session.cpp:2`.
INSTANTIATE_TEST_SUITE_P(
    Trees, CheckLayers,
    ::testing::Values(
        tree_case{"folders without a cycle pass",
                  {sequencer_calls_pc, pc_alone, sequencer_headers, doc("")},
                  0,
                  ""},
        tree_case{"a cycle between two folders fails",
                  {sequencer_calls_pc, pc_alone, pc_calls_back, sequencer_headers, doc("")},
                  1,
                  "a cycle of folders that docs/architecture.md does not name"},
        tree_case{"a cycle passes when the doc names one of its arrows as a back arrow",
                  {sequencer_calls_pc, pc_alone, pc_calls_back, sequencer_headers,
                   doc("- back arrow `pc` -> `sequencer`: the handler counts the engine's "
                       "counters.\n")},
                  0,
                  ""},
        tree_case{"a back arrow needs its reason",
                  {sequencer_calls_pc, pc_alone, pc_calls_back, sequencer_headers,
                   doc("- back arrow `pc` -> `sequencer`:\n")},
                  1,
                  "a cycle of folders that docs/architecture.md does not name"},
        tree_case{"a back arrow the code does not have fails",
                  {sequencer_calls_pc, pc_alone, sequencer_headers,
                   doc("- back arrow `pc` -> `sequencer`: the handler counts the engine's "
                       "counters.\n")},
                  1,
                  "names a back arrow pc -> sequencer that the code does not have"},
        tree_case{"the host's subfolders are folders of their own",
                  {{"src/host/line/device_backend.cpp", "#include \"host/process/exit_path.h\"\n"},
                   {"src/host/process/exit_path.cpp", "#include \"host/line/backends.h\"\n"},
                   {"src/host/process/exit_path.h", "#pragma once\n"},
                   {"src/host/line/backends.h", "#pragma once\n"},
                   doc("")},
                  1,
                  "a cycle of folders that docs/architecture.md does not name"},
        tree_case{"a host library's header outside src/host fails",
                  {sequencer_calls_pc,
                   pc_alone,
                   {"src/pc/serial_port.cpp", "#include <termios.h>\n"},
                   doc("")},
                  1,
                  "host library header outside src/host: src/pc/serial_port.cpp:1"},
        tree_case{"the host's include of a program header passes where the doc lists it",
                  {sequencer_calls_pc,
                   pc_alone,
                   {"src/host/session/session.cpp", "#include \"shell/control.h\"\n"},
                   doc("- host include `session/session.cpp` -> `shell/control.h`: steers it.\n")},
                  0,
                  ""},
        tree_case{"a new include of a program header by the host fails",
                  {sequencer_calls_pc,
                   pc_alone,
                   {"src/host/session/session.cpp",
                    "#include \"shell/control.h\"\n#include \"console/dialog_save.h\"\n"},
                   doc("- host include `session/session.cpp` -> `shell/control.h`: steers it.\n")},
                  1,
                  "does not list: src/host/session/session.cpp:2: console/dialog_save.h"},
        tree_case{"a listed include the code does not have fails",
                  {sequencer_calls_pc, pc_alone,
                   doc("- host include `session/session.cpp` -> `shell/control.h`: steers it.\n")},
                  1,
                  "lists a host include session/session.cpp -> shell/control.h that the code"},
        tree_case{"a host library's header inside src/host passes",
                  {sequencer_calls_pc,
                   pc_alone,
                   {"src/host/line/device_backend.cpp", "#include <termios.h>\n#include <SDL.h>\n"},
                   doc("")},
                  0,
                  ""}),
    [](const auto& info) { return case_name(info.param.what); });

} // namespace

// Installing this build with `cmake --install` under a prefix: the programs land in bin ready
// to run, the manual page where man looks, the demonstration song in share/varnolo, and the
// installed player plays the installed song.
#include "player_run.h"
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// Runs `argv` with `env` added, standard output and error into files in `dir`; the exit status.
int run(const std::string& dir, std::vector<std::string> argv,
        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    const pid_t pid = fork();
    if (pid == 0) {
        for (const char* name : {"VARNOLO_KEYS", "VARNOLO_SNAPSHOT", "VARNOLO_RTC"}) unsetenv(name);
        for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (!freopen("/dev/null", "rb", stdin) ||
            !freopen((dir + "/stdout.txt").c_str(), "wb", stdout) ||
            !freopen((dir + "/stderr.txt").c_str(), "wb", stderr))
            _exit(127);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

TEST(Install, PutsTheProgramsTheManualPageAndTheSongUnderThePrefix) {
    const std::string dir = scratch_dir();
    const std::string prefix = dir + "/a prefix"; // a blank in the path must not split it
    ASSERT_EQ(run(dir, {VARNOLO_CMAKE, "--install", VARNOLO_BUILD_DIR, "--prefix", prefix}), 0)
        << read_text(dir + "/stderr.txt");

    std::vector<std::string> programs = {"bin/varnolo"};
#ifdef VARNOLO_INSTALLS_MERGE
    programs.push_back("bin/varnolo-merge");
#endif
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        struct stat info {};
        ASSERT_EQ(stat((prefix + "/" + program).c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0555, 0555u) << "readable and executable by everyone";
        EXPECT_GT(info.st_size, 0);
    }

    const struct {
        std::string installed, original;
    } copies[] = {
        {"share/man/man1/varnolo.1", VARNOLO_SOURCE_DIR "/docs/varnolo.1"},
        {"share/varnolo/demo.mid", VARNOLO_BUILD_DIR "/songs/demo.mid"},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.installed);
        const std::string original = read_text(copy.original);
        ASSERT_FALSE(original.empty());
        EXPECT_EQ(read_text(prefix + "/" + copy.installed), original);
    }

    // The installed player plays the installed song (a few seconds, in virtual time).
    const int status = run(dir, {prefix + "/bin/varnolo", prefix + "/share/varnolo/demo.mid"},
                           {{"VARNOLO_CLOCK", "virtual"},
                            {"VARNOLO_VIDEO", "none"},
                            {"VARNOLO_COM1", "capture:" + dir + "/line.txt"},
                            {"VARNOLO_COM2", "null"},
                            {"VARNOLO_KEYS", "F10 +5s F10 F9 y"}});
    EXPECT_EQ(status, 0) << read_text(dir + "/stderr.txt");
    EXPECT_NE(read_text(dir + "/line.txt").find(" 9"), std::string::npos) << "no note on the line";
}

} // namespace

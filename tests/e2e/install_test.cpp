// Installing this build with `cmake --install` under a prefix: the programs land in bin ready
// to run, the manual pages (compressed) where man looks, the bash completion where
// bash-completion looks, the copyright and changelog in share/doc/varnolo, the demonstration
// song in share/varnolo, and the installed player plays the installed song.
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

// A file's text, decompressed by gzip.
std::string gunzipped(const std::string& path) {
    std::string out;
    if (FILE* p = popen(("gzip -dc '" + path + "' 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
        pclose(p);
    }
    return out;
}

TEST(Install, PutsTheProgramsTheirPagesAndTheSongUnderThePrefix) {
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
        bool compressed;
    } copies[] = {
        {"share/man/man1/varnolo.1.gz", VARNOLO_SOURCE_DIR "/docs/varnolo.1", true},
        {"share/man/man1/varnolo-merge.1.gz", VARNOLO_SOURCE_DIR "/docs/varnolo-merge.1", true},
        {"share/doc/varnolo/copyright", VARNOLO_SOURCE_DIR "/debian/copyright", false},
        {"share/doc/varnolo/README.md", VARNOLO_SOURCE_DIR "/README.md", false},
        {"share/doc/varnolo/kept-behaviour.md", VARNOLO_SOURCE_DIR "/docs/kept-behaviour.md",
         false},
        {"share/bash-completion/completions/varnolo-merge",
         VARNOLO_SOURCE_DIR "/packaging/varnolo-merge-completion.bash", false},
        {"share/bash-completion/completions/varnolo",
         VARNOLO_SOURCE_DIR "/packaging/varnolo-completion.bash", false},
        {"share/varnolo/demo.mid", VARNOLO_BUILD_DIR "/songs/demo.mid", false},
    };
    for (const auto& copy : copies) {
        SCOPED_TRACE(copy.installed);
        const std::string original = read_text(copy.original);
        ASSERT_FALSE(original.empty());
        const std::string path = prefix + "/" + copy.installed;
        EXPECT_EQ(copy.compressed ? gunzipped(path) : read_text(path), original);
    }
    const std::string changelog = gunzipped(prefix + "/share/doc/varnolo/changelog.Debian.gz");
    EXPECT_EQ(changelog.rfind("varnolo (", 0), 0u) << changelog;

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

// Files of a test: a scratch folder of its own for each test, and a file read whole; and a wait
// for something to come to hold.
#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A scratch folder of its own for each test, removed with everything in it when the test
// process ends.
inline std::string scratch_dir() {
    struct made_folders {
        std::vector<std::string> paths;
        ~made_folders() {
            std::error_code ignored;
            for (const std::string& path : paths) std::filesystem::remove_all(path, ignored);
        }
    };
    static made_folders made;
    std::string pattern = (std::filesystem::temp_directory_path() / "varnolo-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    made.paths.push_back(pattern);
    return pattern;
}

// Waits until `done` holds, looking every few milliseconds, for at most `limit`: long, so that
// a loaded machine does not fail a test that only waits for something to happen. Whether it
// came to hold.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

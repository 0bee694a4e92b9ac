// Files of a test: a scratch folder of its own for each test, and a file read whole.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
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

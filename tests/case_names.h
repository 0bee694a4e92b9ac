// Names for the cases of parameterised tests, made from their descriptions: letters and digits
// kept, every other run of characters one underscore, none at either end.
#pragma once
#include <cctype>
#include <string>
#include <string_view>

inline std::string case_name(std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            if (gap && !name.empty()) name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name.empty() ? "_" : name;
}

// The sound files the built-in instrument renders into, by the file name's extension in either
// case: WAV, FLAC, Ogg Vorbis and AIFF.
#pragma once
#include <string>

enum class sound_file_kind { none, wav, flac, ogg, aiff };

// The kind a file's name asks for; none for any other name.
inline sound_file_kind sound_file_kind_of(const std::string& path) {
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.' || dot == 0 || path[dot - 1] == '/')
        return sound_file_kind::none;
    std::string extension;
    for (char c : path.substr(dot + 1))
        extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (extension == "wav") return sound_file_kind::wav;
    if (extension == "flac") return sound_file_kind::flac;
    if (extension == "ogg") return sound_file_kind::ogg;
    if (extension == "aiff" || extension == "aif") return sound_file_kind::aiff;
    return sound_file_kind::none;
}

// The extensions, as messages list them.
constexpr const char* sound_file_extensions = ".wav, .flac, .ogg (Vorbis) or .aiff";

// The listener's settings of the songs: their speed, key and volume, and the reset before each.
// Set from the command line, changed by keys while a song plays, kept from song to song, and
// shown by the window's title and the terminal's status line where not at their defaults.
#pragma once
#include <cstdint>
#include <string>

enum class reset_choice : uint8_t { none, gm, gs, xg }; // in the program's order of kinds

struct listener_settings {
    int speed_per_mille = 1000; // 250 to 4000
    int transpose = 0;          // -24 to 24 semitones
    int volume_percent = -1;    // 0 to 100; -1: no Master Volume is sent
    reset_choice reset = reset_choice::none;
    uint32_t reset_wait_us = 100000;

    bool operator==(const listener_settings&) const = default;
};

constexpr int speed_step_per_mille = 50; // the keys' steps: 5 % of the song's speed,
constexpr int volume_step_percent = 5;   // 5 % of the volume,
constexpr int transpose_step = 1;        // a semitone

// "speed 90%, transpose -2, volume 80%": those not at their defaults, joined by `separator`;
// empty when all are.
std::string listener_text(const listener_settings& l, const std::string& separator);

// The built-in instrument on FluidSynth. It answers the device ID of a GS module (0x10), so
// the GS reset acts, and it is deterministic: one thread, no dither, so that two renders of the
// same line are the same samples.
#include "host/line/instrument.h"
#include "host/line/midi_reader.h"
#include "midi/midi_messages.h"
#include <SDL.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fluidsynth.h>
#include <sys/stat.h>
#include <utility>

struct instrument {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    int sfont_id = -1;
    std::vector<std::pair<int, int>> kept; // bank and program of each preset pinned
    fluid_audio_driver_t* audio = nullptr;
    bool sdl_audio_started = false; // by us, for FluidSynth's SDL2 driver
    // All Sound Off came and no note since: FluidSynth would turn the voices it is cutting into
    // releasing ones if a note off reached them within the same block, so note offs (and All
    // Notes Off) for a silenced channel, which have nothing left to do on a module, go no
    // further.
    bool silenced[16] = {};
    float full_gain = 0.2f; // FluidSynth's gain at full Master Volume, as it opened
};

namespace {

constexpr int gs_device_id = 0x10;

// FluidSynth's own messages, those of the ALSA library it drives and those of GLib (the
// instrument-patch library FluidSynth tries a file with when it is not a whole SoundFont says
// "CRITICAL" through GLib's log) would clutter standard error; we report what matters
// ourselves. ALSA and GLib are reached through FluidSynth, so their handlers are looked up in
// the process rather than linked.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_glib(const char*, int, const char*, void*) {}
void quiet_jack(const char*) {}

// libjack's messages (FluidSynth's JACK driver finding no server) go to standard error unless
// its handlers are set; it is reached through FluidSynth, so only when loaded already.
void quiet_jack_library() {
    void* jack = dlopen("libjack.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!jack) return;
    using set_jack_handler = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (void* set = dlsym(jack, name)) reinterpret_cast<set_jack_handler>(set)(quiet_jack);
    dlclose(jack);
}

void quiet_fluidsynth_logging() {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
        fluid_set_log_function(level, nullptr, nullptr);
    using alsa_handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using set_alsa_handler = int (*)(alsa_handler);
    if (void* set = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
        reinterpret_cast<set_alsa_handler>(set)(quiet_alsa);
    using glib_handler = void (*)(const char*, int, const char*, void*);
    using set_glib_handler = glib_handler (*)(glib_handler, void*);
    if (void* set = dlsym(RTLD_DEFAULT, "g_log_set_default_handler"))
        reinterpret_cast<set_glib_handler>(set)(quiet_glib, nullptr);
}

// The universal Master Volume (to any device), which FluidSynth does not take: the
// synthesizer's gain follows it, the 14-bit value a share of the full gain. A GM, GS or XG reset
// puts it back to full, as a module's own reset does. True for a Master Volume.
bool master_volume(instrument* in, const midi_message& m) {
    const uint8_t* d = m.sysex;
    if (m.sysex_length == 6 && d[0] == universal_realtime && d[2] == master_volume_sub_ids[0] &&
        d[3] == master_volume_sub_ids[1]) {
        const int value = d[4] | d[5] << 7;
        fluid_synth_set_gain(in->synth, in->full_gain * static_cast<float>(value) /
                                            static_cast<float>(master_volume_full));
        return true;
    }
    if (is_standard_reset(d, m.sysex_length)) fluid_synth_set_gain(in->synth, in->full_gain);
    return false;
}

void apply(instrument* in, const midi_message& m) {
    fluid_synth_t* synth = in->synth;
    const int channel = midi_channel(m.status);
    const uint8_t kind = midi_kind(m.status);
    const bool note_off = kind == midi_note_off || (kind == midi_note_on && m.data[1] == 0) ||
                          (kind == midi_control_change && m.data[0] == cc_all_notes_off);
    if (note_off && in->silenced[channel]) return;
    switch (kind) {
    case midi_note_off: fluid_synth_noteoff(synth, channel, m.data[0]); break;
    case midi_note_on:
        if (m.data[1] != 0) in->silenced[channel] = false;
        fluid_synth_noteon(synth, channel, m.data[0], m.data[1]);
        break;
    case midi_poly_pressure: fluid_synth_key_pressure(synth, channel, m.data[0], m.data[1]); break;
    case midi_control_change:
        if (m.data[0] == cc_all_sound_off) in->silenced[channel] = true;
        fluid_synth_cc(synth, channel, m.data[0], m.data[1]);
        break;
    case midi_program_change: fluid_synth_program_change(synth, channel, m.data[0]); break;
    case midi_channel_pressure: fluid_synth_channel_pressure(synth, channel, m.data[0]); break;
    case midi_pitch_bend:
        fluid_synth_pitch_bend(synth, channel, m.data[0] | (m.data[1] << 7));
        break;
    default:
        if (m.status == midi_sysex && !master_volume(in, m))
            fluid_synth_sysex(synth, reinterpret_cast<const char*>(m.sysex),
                              static_cast<int>(m.sysex_length), nullptr, nullptr, nullptr, 0);
        break; // system common and real-time messages change nothing here
    }
}

} // namespace

bool instrument_check_soundfont(const std::string& soundfont, std::string& error) {
    if (soundfont.empty()) {
        error = "no General MIDI SoundFont installed (install fluid-soundfont-gm, or name one "
                "with VARNOLO_SOUNDFONT or --soundfont)";
        return false;
    }
    struct stat info {};
    if (stat(soundfont.c_str(), &info) != 0) {
        error = "SoundFont " + soundfont + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "SoundFont " + soundfont + ": not a regular file";
        return false;
    }
    // A SoundFont is a RIFF file of form "sfbk".
    std::FILE* probe = std::fopen(soundfont.c_str(), "rb");
    if (!probe) {
        error = "SoundFont " + soundfont + ": " + std::strerror(errno);
        return false;
    }
    char head[12] = {};
    const bool is_soundfont = std::fread(head, 1, sizeof head, probe) == sizeof head &&
                              std::memcmp(head, "RIFF", 4) == 0 &&
                              std::memcmp(head + 8, "sfbk", 4) == 0;
    std::fclose(probe);
    if (!is_soundfont) {
        error = "SoundFont " + soundfont + ": not a SoundFont";
        return false;
    }
    return true;
}

instrument* instrument_open(const std::string& soundfont, std::string& error) {
    quiet_fluidsynth_logging();
    if (!instrument_check_soundfont(soundfont, error)) return nullptr;
    auto* in = new instrument;
    in->settings = new_fluid_settings();
    fluid_settings_setnum(in->settings, "synth.sample-rate", instrument_sample_rate_hz);
    fluid_settings_setint(in->settings, "synth.device-id", gs_device_id);
    fluid_settings_setint(in->settings, "synth.cpu-cores", 1);
    fluid_settings_setstr(in->settings, "synth.midi-bank-select", "gs");
    fluid_settings_setint(in->settings, "synth.dynamic-sample-loading", 1);
    in->synth = new_fluid_synth(in->settings);
    if (in->synth) in->full_gain = fluid_synth_get_gain(in->synth);
    if (in->synth) in->sfont_id = fluid_synth_sfload(in->synth, soundfont.c_str(), 1);
    if (!in->synth || in->sfont_id == FLUID_FAILED) {
        error = "SoundFont " + soundfont + ": cannot be loaded";
        instrument_close(in);
        return nullptr;
    }
    return in;
}

void instrument_keep_programs(instrument* in, const std::vector<instrument_program>& programs) {
    fluid_sfont_t* sfont = fluid_synth_get_sfont_by_id(in->synth, in->sfont_id);
    if (!sfont) return;
    auto exists = [&](int bank, int program) {
        return fluid_sfont_get_preset(sfont, bank, program) != nullptr;
    };
    // The preset a Program Change selects: a kit from the drum bank, else the first kit; a
    // melodic program from its bank, else from bank 0, else the first program of bank 0.
    constexpr int drum_bank = 128;
    std::vector<std::pair<int, int>> wanted;
    for (const instrument_program& p : programs) {
        std::pair<int, int> preset{p.rhythm ? drum_bank : p.bank, p.program};
        if (!exists(preset.first, preset.second))
            preset = p.rhythm ? std::pair{drum_bank, 0} : std::pair{0, int{p.program}};
        if (!p.rhythm && !exists(preset.first, preset.second)) preset = {0, 0};
        if (exists(preset.first, preset.second)) wanted.push_back(preset);
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (const auto& [bank, program] : wanted)
        if (!std::binary_search(in->kept.begin(), in->kept.end(), std::pair{bank, program}))
            fluid_synth_pin_preset(in->synth, in->sfont_id, bank, program);
    for (const auto& [bank, program] : in->kept)
        if (!std::binary_search(wanted.begin(), wanted.end(), std::pair{bank, program}))
            fluid_synth_unpin_preset(in->synth, in->sfont_id, bank, program);
    in->kept = std::move(wanted);
}

bool instrument_start_audio(instrument* in, std::string& error) {
    // The sound servers first, JACK before ALSA (a JACK server mostly holds the card).
    static const char* const drivers[] = {"pipewire", "pulseaudio", "jack", "alsa", "sdl2"};
    std::vector<std::string> built_in; // the drivers this FluidSynth was built with
    fluid_settings_foreach_option(
        in->settings, "audio.driver", &built_in, [](void* data, const char*, const char* option) {
            static_cast<std::vector<std::string>*>(data)->push_back(option);
        });
    std::string tried;
    for (const char* name : drivers) {
        if (std::find(built_in.begin(), built_in.end(), name) == built_in.end()) continue;
        if (fluid_settings_setstr(in->settings, "audio.driver", name) != FLUID_OK) continue;
        if (std::strcmp(name, "jack") == 0) {
            // A client of its own, its outputs connected to the server's playback ports, as a
            // sound server's stream would be; libjack would otherwise start a server when none
            // runs (the player never starts one).
            setenv("JACK_NO_START_SERVER", "1", 1);
            fluid_settings_setstr(in->settings, "audio.jack.id", "varnolo-synth");
            fluid_settings_setint(in->settings, "audio.jack.autoconnect", 1);
            quiet_jack_library();
        }
        // FluidSynth's SDL2 driver needs SDL's audio started by its user.
        const bool sdl = std::strcmp(name, "sdl2") == 0;
        if (sdl && !SDL_WasInit(SDL_INIT_AUDIO)) {
            if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) in->sdl_audio_started = true;
        }
        if (!sdl || SDL_WasInit(SDL_INIT_AUDIO)) {
            in->audio = new_fluid_audio_driver(in->settings, in->synth);
            if (in->audio) return true;
        }
        if (in->sdl_audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        in->sdl_audio_started = false;
        tried += tried.empty() ? name : std::string(", ") + name;
    }
    error = "no audio output (tried " + (tried.empty() ? std::string("none") : tried) + ")";
    return false;
}

void instrument_read_byte(instrument* in, midi_reader& reader, uint8_t value) {
    midi_message m;
    if (midi_read_byte(reader, value, m)) apply(in, m);
}

void instrument_render(instrument* in, int frames, float* left, float* right) {
    fluid_synth_write_float(in->synth, frames, left, 0, 1, right, 0, 1);
}

void instrument_close(instrument* in) {
    if (!in) return;
    if (in->audio) delete_fluid_audio_driver(in->audio); // stops the audio thread first
    if (in->sdl_audio_started) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (in->synth) delete_fluid_synth(in->synth);
    if (in->settings) delete_fluid_settings(in->settings);
    delete in;
}

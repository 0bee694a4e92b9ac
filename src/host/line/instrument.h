// Inside the instrument module: the built-in General MIDI/GS instrument, FluidSynth with a
// SoundFont, fed line bytes through the MIDI byte reader. Shared by the live `synth` backend
// and the `wav:` renderer.
#pragma once
#include "host/line/instrument_program.h"
#include "host/line/midi_reader.h"
#include <cstdint>
#include <string>
#include <vector>

struct instrument;

constexpr int instrument_sample_rate_hz = 44100;

// Whether a file can be loaded as a SoundFont: a regular file of RIFF form "sfbk". Looked at
// before FluidSynth sees it, so that nothing waits on a named pipe and FluidSynth's own
// complaints never reach the user.
bool instrument_check_soundfont(const std::string& soundfont, std::string& error);
// Loads the SoundFont into a new instrument; nullptr and a reason when it cannot. A preset's
// samples are loaded when a program first selects it, or when instrument_keep_programs asks for
// them, since a General MIDI SoundFont holds far more than a song plays.
instrument* instrument_open(const std::string& soundfont, std::string& error);
// Loads the samples of the preset each choice selects (falling back as a Program Change does
// when the SoundFont lacks it) and keeps them in memory however the channels change; lets go
// of those kept for an earlier call that these do not choose.
void instrument_keep_programs(instrument* in, const std::vector<instrument_program>& programs);
// Starts playing through the host's audio output (PipeWire, PulseAudio, a JACK server, ALSA,
// then SDL2, those this FluidSynth has); false with the drivers tried when none opens.
bool instrument_start_audio(instrument* in, std::string& error);
// One byte from a line read by `reader`; a message it completes acts at once.
void instrument_read_byte(instrument* in, midi_reader& reader, uint8_t value);
// Renders the next `frames` stereo samples into `left` and `right`.
void instrument_render(instrument* in, int frames, float* left, float* right);
void instrument_close(instrument* in);

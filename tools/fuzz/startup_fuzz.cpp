// A libFuzzer target for the whole start-up, in-process and in virtual time: the input's first
// bytes choose the file's name, the port, a time limit and a key script, the rest is the song
// file. The file is written to a scratch folder and the run sequence loads it by name (through
// the name fallbacks), checks it, draws the panel and runs the console under the script. Every
// way the run can end (a quit, a failed check, a used-up script, the time limit) is then taken
// as the player's exit path takes it, and both lines must end stopped.
// Built with clang when VARNOLO_FUZZ is on; run as `startup_fuzz -dict=tools/fuzz/midi.dict
// CORPUS_DIR` with tests/fuzz_corpus/startup as seeds.
//
// The input: byte 0 holds the number of script items (bits 0-3), the port selector "2"
// (bit 4), the file's name and the name asked for (bits 5-6) and a start just before midnight
// (bit 7). Byte 1 sets the time limit, in steps of 50 ms from 50 ms to 12.8 s. One byte per
// script item follows (its low four bits pick the item), then the file.
#include "host/process/exit_path.h"
#include "host/run/exit_steps.h"
#include "host/run/key_script.h"
#include "host/songs/song_files.h"
#include "line_check.h"
#include "machine/dos.h"
#include "machine/machine.h"
#include "sequencer/playback.h"
#include "shell/program_globals.h"
#include "shell/run_sequence.h"
#include "song/song_store.h"
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The ending events, thrown as the host's exit path would not return either.
struct run_ended {
    machine_event event;
};

// As main's reporter: while the exit steps stop the song, a time limit reached or a stop
// asked for lets them finish.
void report(void*, machine_event event, int, const std::string&) {
    if (event == machine_event::snapshot_failed || exit_path_ignores(event)) return;
    throw run_ended{event};
}

const char* const script_words[16] = {"F10", "Up", "Down", "Left",  "Right",  "Tab", "F1",  "F9",
                                      "y",   "n",  "Esc",  "+20ms", "+250ms", "+1s", "+4s", "end"};

// The file's name on disk and the name the run asks for.
struct name_form {
    const char* file;
    const char* asked;
};
const name_form name_forms[4] = {
    {"song.mid", "song"}, {"song.std", "song"}, {"song", "song"}, {"song.mid", "song.mid"}};

constexpr machine_time time_limit_step_units = units_per_second / 20;
// A folder of its own for one run, removed with the file when the run is over.
struct scratch_folder {
    std::string path;
    scratch_folder() {
        path = (std::filesystem::temp_directory_path() / "startup-fuzz-XXXXXX").string();
        if (!mkdtemp(path.data())) std::abort();
    }
    ~scratch_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// The exit path's steps, as main registers them, run without ending the process. The reporter
// lets a time limit or a stop request pass while they run, as main's does; any other end
// reported meanwhile is a fault.
void exit_steps() {
    try {
        exit_path_run_steps();
    } catch (const run_ended&) {
        line_check::fail("exit path", "the run ended again while the exit steps ran");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    add_exit_steps();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    const machine_time time_limit_units = (data[1] + 1u) * time_limit_step_units;
    size_t at = 2;
    std::string script;
    for (int i = 0; i < (flags & 15) && at < size; ++i) {
        script += script_words[data[at++] & 15];
        script += ' ';
    }
    const name_form& names = name_forms[(flags >> 5) & 3];
    const scratch_folder scratch;
    std::ofstream(scratch.path + "/" + names.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(size - at));

    line_check com1{"COM1"}, com2{"COM2"};
    song_files files;
    machine_wiring wiring;
    wiring.virtual_time = true;
    wiring.rtc_start_seconds = flags & 0x80 ? 24 * 3600 - 3 : 12 * 3600;
    wiring.com[0] = com1.backend();
    wiring.com[1] = com2.backend();
    wiring.files = song_file_system(files);
    wiring.reporter = {nullptr, report};
    wiring.time_limit_units = time_limit_units;
    std::string error;
    if (!parse_key_script(script, wiring.script, error)) line_check::fail("script", error.c_str());
    machine_start(wiring);
    reset_program_globals();
    const interrupt_handler clock_handler = dos_get_vector(0x08);

    std::string program[] = {"varnolo", scratch.path + "/" + names.asked, "2"};
    char* argv[] = {program[0].data(), program[1].data(), program[2].data(), nullptr};
    try {
        varnolo_main(flags & 0x10 ? 3 : 2, argv);
    } catch (const run_ended&) {
    }
    exit_steps();

    if (playing) line_check::fail("player", "a song still plays after the exit path");
    if (dos_get_vector(0x08) != clock_handler)
        line_check::fail("player", "the timer interrupt was not given back");
    com1.expect_stopped();
    com2.expect_stopped();
    release_song();
    reset_program_globals();
    return 0;
}

// Output held while the terminal panel is up: one queue for standard output and standard error,
// so that their lines keep their order.
#include "host/session/held_output.h"
#include "host/screens/terminal_keys.h"
#include <cerrno>
#include <unistd.h>
#include <vector>

namespace {

struct held_piece {
    bool to_console; // the program's standard output, else standard error
    std::string text;
};

console_io program_console{};
std::vector<held_piece> held;

void write_error(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const ssize_t n = write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<size_t>(n);
    }
}

void write_console(const std::string& text) {
    if (program_console.write)
        program_console.write(program_console.self, reinterpret_cast<const uint8_t*>(text.data()),
                              static_cast<int32_t>(text.size()));
}

// What is held goes first, once the panel is down; false while it is up.
bool may_write() {
    if (terminal_screen_shown()) return false;
    std::vector<held_piece> pieces;
    pieces.swap(held);
    for (const held_piece& piece : pieces)
        piece.to_console ? write_console(piece.text) : write_error(piece.text);
    return true;
}

int32_t console_write(void*, const uint8_t* from, int32_t count) {
    const std::string text(reinterpret_cast<const char*>(from), static_cast<size_t>(count));
    if (!may_write()) {
        held.push_back({true, text});
        return count;
    }
    return program_console.write ? program_console.write(program_console.self, from, count) : count;
}

int32_t console_read(void*, uint8_t* into, int32_t count) {
    return program_console.read ? program_console.read(program_console.self, into, count) : 0;
}

} // namespace

console_io held_console(const console_io& real) {
    program_console = real;
    return console_io{nullptr, console_write, console_read};
}

void held_print(const std::string& text) {
    console_write(nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                  static_cast<int32_t>(text.size()));
}

void held_say(const std::string& line) {
    const std::string text = "varnolo: " + line + "\n";
    if (may_write())
        write_error(text);
    else
        held.push_back({false, text});
}

void release_held_output() {
    may_write();
}

// Output held while the terminal panel is up: one queue for the program's standard output and
// the host's messages on standard error, so that their lines keep their order.
#include "host/session/held_output.h"
#include "host/process/host_messages.h"
#include "host/screens/terminal_keys.h"
#include <vector>

namespace {

struct held_piece {
    bool to_console; // the program's standard output, else standard error
    std::string text;
};

console_io program_console{};
std::vector<held_piece> held;
bool dropping = false;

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
        piece.to_console ? write_console(piece.text) : host_message_write(piece.text);
    return true;
}

int32_t console_write(void*, const uint8_t* from, int32_t count) {
    if (dropping) return count;
    const std::string text(reinterpret_cast<const char*>(from), static_cast<size_t>(count));
    if (!may_write()) {
        held.push_back({true, text});
        return count;
    }
    return program_console.write ? program_console.write(program_console.self, from, count) : count;
}

void take_message(const std::string& text) {
    if (may_write())
        host_message_write(text);
    else
        held.push_back({false, text});
}

int32_t console_read(void*, uint8_t* into, int32_t count) {
    return program_console.read ? program_console.read(program_console.self, into, count) : 0;
}

} // namespace

console_io held_console(const console_io& real) {
    program_console = real;
    host_messages_route(take_message);
    return console_io{nullptr, console_write, console_read};
}

void held_print(const std::string& text) {
    console_write(nullptr, reinterpret_cast<const uint8_t*>(text.data()),
                  static_cast<int32_t>(text.size()));
}

void held_output_drop(bool drop) {
    dropping = drop;
}

void release_held_output() {
    may_write();
}

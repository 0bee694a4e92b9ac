// The one path of the host's messages to standard error: the latest is kept for the screens,
// and each goes through the route a holder has set, else out at once.
#include "host/process/host_messages.h"
#include "host/process/whole_file.h"
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

struct message_state {
    void (*route)(const std::string& text) = nullptr;
    void (*make_way)() = nullptr;
    std::string latest;
    uint64_t count = 0;
};
message_state messages;

} // namespace

void host_say(const std::string& line) {
    const int caller_errno = errno; // a caller may still read it
    messages.latest = line;
    ++messages.count;
    const std::string text = "varnolo: " + line + "\n";
    if (messages.route)
        messages.route(text);
    else
        host_message_write(text);
    errno = caller_errno;
}

void host_sayf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> line(size > 0 ? size_t(size) + 1 : 1, '\0');
    if (size > 0) std::vsnprintf(line.data(), line.size(), format, again);
    va_end(again);
    host_say(line.data());
}

void host_messages_route(void (*take)(const std::string& text)) {
    messages.route = take;
}

void host_messages_make_way(void (*action)()) {
    messages.make_way = action;
}

void host_message_write(const std::string& text) {
    if (messages.make_way) messages.make_way();
    write_whole(STDERR_FILENO, text.data(), text.size());
}

uint64_t host_message_latest(std::string& line) {
    line = messages.latest;
    return messages.count;
}

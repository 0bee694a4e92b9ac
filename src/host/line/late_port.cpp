// Backends that open after the machine has powered on: the settings heard before are replayed to
// them as they open, so they get the same calls as a backend opened at power-on.
#include "host/line/late_port.h"
#include "host/line/null_backend.h"
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct heard_settings {
    serial_line line;
    machine_time t;
};

struct waiting_port {
    const backend_kind* kind;
    backend_open_request request;
    late_open when;
    serial_backend real{};
    bool opened = false;
    std::vector<heard_settings> heard; // before the open
};

std::vector<waiting_port*> asked; // the ports that wait for open_asked_ports

// Opens the backend; false with the reason when it cannot (it then plays to nothing).
bool open_now(waiting_port& p, std::string& error) {
    if (p.opened) return true;
    p.opened = true;
    asked.erase(std::remove(asked.begin(), asked.end(), &p), asked.end());
    if (p.kind->open(p.request, p.real, error)) return true;
    open_null_backend(p.real);
    return false;
}

// The settings heard before the open, at their times or all at `t`.
void replay(waiting_port& p, const machine_time* t = nullptr) {
    if (p.real.settings)
        for (const heard_settings& h : p.heard) p.real.settings(p.real.self, h.line, t ? *t : h.t);
    p.heard.clear();
}

// At first use a port that cannot open plays to nothing, said once.
void open_at_use(waiting_port& p) {
    std::string error;
    if (!open_now(p, error))
        std::fprintf(stderr, "varnolo: %s: %s; %s plays to nothing\n",
                     p.request.label.setting.c_str(), error.c_str(), p.request.label.port.c_str());
}

void late_settings(void* self, const serial_line& line, machine_time t) {
    auto& p = *static_cast<waiting_port*>(self);
    if (!p.opened) {
        // Used at first: the rate set away from the power-on settings, which it never hears.
        if (p.when == late_open::first_use && !p.heard.empty() && line != p.heard.front().line) {
            open_at_use(p);
            p.heard.clear();
        } else {
            if (p.when == late_open::when_asked || p.heard.empty()) p.heard.push_back({line, t});
            return;
        }
    }
    if (p.real.settings) p.real.settings(p.real.self, line, t);
}

void late_byte(void* self, uint8_t value, machine_time start) {
    auto& p = *static_cast<waiting_port*>(self);
    if (!p.opened) {
        // Used by a byte: the settings it is sent with first, from its start.
        open_at_use(p);
        if (p.when == late_open::first_use)
            replay(p, &start);
        else
            replay(p);
    }
    if (p.real.byte) p.real.byte(p.real.self, value, start);
}

void late_close(void* self, machine_time t) {
    auto* p = static_cast<waiting_port*>(self);
    asked.erase(std::remove(asked.begin(), asked.end(), p), asked.end());
    if (p->opened && p->real.close) p->real.close(p->real.self, t);
    delete p;
}

} // namespace

serial_backend late_port(const backend_kind& kind, const backend_open_request& request,
                         late_open when) {
    auto* p = new waiting_port{&kind, request, when, {}, false, {}};
    if (when == late_open::when_asked) asked.push_back(p);
    return serial_backend{p, late_settings, late_byte, late_close};
}

bool open_asked_ports(std::string& error) {
    bool all = true;
    const std::vector<waiting_port*> waiting = asked;
    for (waiting_port* p : waiting) {
        std::string reason;
        if (open_now(*p, reason)) {
            replay(*p);
            continue;
        }
        if (!all) continue;
        all = false;
        error = p->request.label.setting + ": " + reason;
    }
    return all;
}

// The two 8250 UARTs at 0x3F8 (COM1) and 0x2F8 (COM2), transmit side only, without a FIFO.
// Each byte written to THR gets the moment its start bit begins on the line, from the divisor
// and the frame in force when it was written, and is handed to the port's backend once machine
// time has reached that moment. A poll of LSR while THR is still full waits for the transmitter
// instead of spinning.
#include "machine/core.h"
#include <algorithm>
#include <deque>

namespace {

// Register offsets from the base address.
constexpr uint16_t reg_thr_dll = 0; // THR (write), RBR (read); divisor latch low with DLAB
constexpr uint16_t reg_ier_dlm = 1; // IER; divisor latch high with DLAB
constexpr uint16_t reg_iir = 2;
constexpr uint16_t reg_lcr = 3;
constexpr uint16_t reg_mcr = 4;
constexpr uint16_t reg_lsr = 5;
constexpr uint16_t reg_msr = 6;
constexpr uint16_t reg_scr = 7;

constexpr uint8_t lcr_dlab = 0x80;
constexpr uint8_t lsr_thre = 0x20;
constexpr uint8_t lsr_temt = 0x40;
constexpr uint8_t mcr_dtr = 0x01;
constexpr uint8_t mcr_rts = 0x02;
constexpr uint8_t iir_no_interrupt = 0x01;

constexpr uint16_t uart_base_port[2] = {0x3F8, 0x2F8};
constexpr uint32_t bios_divisor = 0x30; // 2400 bit/s, as the BIOS leaves a port

struct queued_byte {
    uint8_t value;
    machine_time start_units;
    serial_line line; // the settings it was written with
};

struct uart8250 {
    serial_backend backend{};
    uint8_t dll = 0x30; // the BIOS leaves 2400 bit/s
    uint8_t dlm = 0x00;
    uint8_t ier = 0x00;
    uint8_t lcr = 0x03; // 8N1
    uint8_t mcr = 0x00; // DTR and RTS off
    uint8_t scr = 0x00;
    machine_time thr_free_units = 0;  // start of the last byte written: THR empties then
    machine_time line_free_units = 0; // end of its stop bits: the line is idle from then on
    std::deque<queued_byte> queue;    // written, not yet handed to the backend
    serial_line reported{};           // what the backend was last told
    bool line_changed = false;        // a configuration write since the last report
    bool line_settled = false;        // a safe point has passed since that write
    machine_time line_changed_units = 0;
    machine_time opened_units = 0; // when the rate last left the BIOS's 2400 bit/s
};

uart8250 uarts[2];

uint32_t divisor(const uart8250& u) {
    const uint32_t d = (uint32_t{u.dlm} << 8) | u.dll;
    return d == 0 ? 65536 : d;
}

serial_line line_of(const uart8250& u) {
    static constexpr char parity_letter[8] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
    serial_line line;
    line.baud = 115200 / divisor(u);
    line.data_bits = static_cast<uint8_t>(5 + (u.lcr & 0x03));
    line.parity = parity_letter[(u.lcr >> 3) & 0x07];
    line.stop_bits = (u.lcr & 0x04) ? 2 : 1;
    line.dtr = (u.mcr & mcr_dtr) != 0;
    line.rts = (u.mcr & mcr_rts) != 0;
    return line;
}

// One frame in half bit times: start bit, data bits, parity bit if any, stop bits (1.5 stop
// bits for a 5-bit word with two stop bits selected).
machine_time frame_units(const uart8250& u) {
    const uint32_t data_bits = 5 + (u.lcr & 0x03);
    const uint32_t parity_bits = (u.lcr & 0x08) ? 1 : 0;
    uint32_t stop_half_bits = 2;
    if (u.lcr & 0x04) stop_half_bits = data_bits == 5 ? 3 : 4;
    const uint32_t half_bits = 2 * (1 + data_bits + parity_bits) + stop_half_bits;
    return machine_time{half_bits} * divisor(u) * units_per_uart_clock / 2;
}

void report_line(uart8250& u, const serial_line& line, machine_time t) {
    if (line == u.reported) return;
    u.reported = line;
    if (u.backend.settings) u.backend.settings(u.backend.self, line, t);
}

void configuration_written(uart8250& u, uint32_t divisor_before) {
    if (divisor_before == bios_divisor && divisor(u) != bios_divisor)
        u.opened_units = machine_now();
    u.line_changed = true;
    u.line_settled = false;
    u.line_changed_units = machine_now();
}

// Hands the queued bytes that start by `now` to the backend, each after the settings it was
// written with; then, with nothing left queued, settings written since and settled.
void flush_one(uart8250& u, machine_time now, bool at_shutdown) {
    while (!u.queue.empty() && (at_shutdown || u.queue.front().start_units <= now)) {
        const queued_byte b = u.queue.front();
        u.queue.pop_front();
        report_line(u, b.line, b.start_units);
        if (u.backend.byte) u.backend.byte(u.backend.self, b.value, b.start_units);
    }
    if (!u.line_changed || !u.queue.empty()) return;
    if (!u.line_settled && !at_shutdown) {
        // Seen once: report at the next safe point unless another configuration write comes
        // first, so that a run of register writes gives one report.
        u.line_settled = true;
        return;
    }
    u.line_changed = false;
    report_line(u, line_of(u), u.line_changed_units);
}

int uart_index(uint16_t port) {
    for (int i = 0; i < 2; ++i)
        if ((port & 0xFFF8) == uart_base_port[i]) return i;
    return -1;
}

} // namespace

void uart_reset(const serial_backend com[2]) {
    for (int i = 0; i < 2; ++i) {
        uarts[i] = uart8250{};
        uarts[i].backend = com[i];
        // A capture begins with the settings the BIOS left.
        uarts[i].reported = line_of(uarts[i]);
        if (com[i].settings) com[i].settings(com[i].self, uarts[i].reported, 0);
    }
}

void uart_restart() {
    const machine_time now = machine_now();
    for (auto& u : uarts) {
        flush_one(u, now, true);
        const uart8250 before = u;
        u = uart8250{};
        // The same backend, told nothing new: the power-on settings it already has or will be
        // told when they next differ. The line is busy until the last byte has left.
        u.backend = before.backend;
        u.reported = before.reported;
        u.thr_free_units = before.thr_free_units;
        u.line_free_units = before.line_free_units;
    }
}

bool uart_idle_line(int index, machine_time* free_units) {
    if (index < 0 || index > 1) return true;
    const uart8250& u = uarts[index];
    if (free_units) *free_units = u.line_free_units;
    return u.queue.empty();
}

bool uart_port(uint16_t port) {
    return uart_index(port) >= 0;
}

void uart_write(uint16_t port, uint8_t value) {
    const int i = uart_index(port);
    if (i < 0) return;
    uart8250& u = uarts[i];
    const bool dlab = (u.lcr & lcr_dlab) != 0;
    const uint32_t divisor_before = divisor(u);
    switch (port & 0x07) {
    case reg_thr_dll:
        if (dlab) {
            u.dll = value;
            configuration_written(u, divisor_before);
        } else {
            // Without a FIFO the byte starts once the one before has left the shift register.
            const machine_time now = machine_now();
            const machine_time start = now > u.line_free_units ? now : u.line_free_units;
            u.queue.push_back({value, start, line_of(u)});
            u.thr_free_units = start;
            u.line_free_units = start + frame_units(u);
        }
        break;
    case reg_ier_dlm:
        if (dlab) {
            u.dlm = value;
            configuration_written(u, divisor_before);
        } else {
            u.ier = value & 0x0F; // kept for reads; interrupts are not emulated
        }
        break;
    case reg_lcr:
        u.lcr = value;
        configuration_written(u, divisor_before);
        break;
    case reg_mcr:
        u.mcr = value & 0x1F;
        configuration_written(u, divisor_before);
        break;
    case reg_scr: u.scr = value; break;
    default: break; // IIR, LSR and MSR are read-only
    }
}

uint8_t uart_read(uint16_t port) {
    const int i = uart_index(port);
    if (i < 0) return 0xFF;
    uart8250& u = uarts[i];
    const bool dlab = (u.lcr & lcr_dlab) != 0;
    switch (port & 0x07) {
    case reg_thr_dll: return dlab ? u.dll : 0x00; // nothing is ever received
    case reg_ier_dlm: return dlab ? u.dlm : u.ier;
    case reg_iir: return iir_no_interrupt;
    case reg_lcr: return u.lcr;
    case reg_mcr: return u.mcr;
    case reg_lsr: {
        // THR still full: wait for the moment the byte moves into the shift register.
        if (machine_now() < u.thr_free_units) machine_wait_until(u.thr_free_units);
        uint8_t lsr = lsr_thre;
        if (machine_now() >= u.line_free_units) lsr |= lsr_temt;
        return lsr;
    }
    case reg_msr: return 0x00; // no modem lines are driven by the far end
    case reg_scr: return u.scr;
    default: return 0xFF;
    }
}

void uart_flush(machine_time now) {
    for (auto& u : uarts) flush_one(u, now, false);
}

machine_time uart_next_start() {
    machine_time next = uart_idle;
    for (const auto& u : uarts)
        if (!u.queue.empty()) next = std::min(next, u.queue.front().start_units);
    return next;
}

void uart_shutdown() {
    const machine_time now = machine_now();
    for (auto& u : uarts) {
        flush_one(u, now, true);
        // Closed once the last stop bit has left the line.
        const machine_time idle = now > u.line_free_units ? now : u.line_free_units;
        if (u.backend.close) u.backend.close(u.backend.self, idle);
        u.backend = serial_backend{};
    }
}

bool uart_any_open(machine_time* since_units) {
    for (const auto& u : uarts) {
        if (divisor(u) == bios_divisor) continue;
        if (since_units) *since_units = u.opened_units;
        return true;
    }
    return false;
}

bool machine_port_open(machine_time* since_units) {
    return uart_any_open(since_units);
}

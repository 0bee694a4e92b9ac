// The two 8250 UARTs at 0x3F8 (COM1) and 0x2F8 (COM2), transmit side only, without a FIFO.
// Each byte written to THR gets the moment its start bit begins on the line, from the divisor
// and the frame in force when it was written. In real time it is handed to the port's backend
// once the host's clock has reached that moment; in virtual time, where nothing waits for the
// line, as it is written. A poll of LSR while THR is still full waits for the transmitter
// instead of spinning.
#include "machine/core.h"
#include <algorithm>
#include <vector>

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
    machine_time start_units;
    serial_line line;    // the settings it was written with
    uint32_t generation; // ... and their number
    uint8_t value;
};

struct uart8250 {
    serial_backend backend{};
    uint8_t dll = 0x30; // the BIOS leaves 2400 bit/s
    uint8_t dlm = 0x00;
    uint8_t ier = 0x00;
    uint8_t lcr = 0x03; // 8N1
    uint8_t mcr = 0x00; // DTR and RTS off
    uint8_t scr = 0x00;
    machine_time thr_free_units = 0;    // start of the last byte written: THR empties then
    machine_time line_free_units = 0;   // end of its stop bits: the line is idle from then on
    machine_time ahead_until_units = 0; // virtual time: the start of the last byte handed ahead
    std::vector<queued_byte> queue;     // written, not yet handed to the backend, from queue_head
    size_t queue_head = 0;
    serial_line line{}; // the settings the registers give, and one frame's length
    machine_time frame_length_units = 0;
    uint32_t generation = 0;          // counts configuration writes, to tell settings apart fast
    uint32_t reported_generation = 0; // the settings last reported were of this number
    machine_time flush_due_units = uart_idle; // when a flush of this UART next has work
    serial_line reported{};                   // what the backend was last told
    bool line_changed = false;                // a configuration write since the last report
    bool line_settled = false;                // a safe point has passed since that write
    machine_time line_changed_units = 0;
    machine_time opened_units = 0; // when the rate last left the BIOS's 2400 bit/s
};

uart8250 uarts[2];

bool queue_empty(const uart8250& u) {
    return u.queue_head == u.queue.size();
}

// Bytes not yet started on the line as far as the backend can tell: queued (real time) or
// handed over ahead of their start (virtual time).
bool bytes_pending(const uart8250& u, machine_time now) {
    return !queue_empty(u) || now < u.ahead_until_units;
}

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
    if (u.backend.settings) u.backend.settings(u.backend.self, line, t + machine_line_shift_units);
}

void settings_changed(uart8250& u) {
    u.line = line_of(u);
    u.frame_length_units = frame_units(u);
    ++u.generation;
}

void configuration_written(uart8250& u, uint32_t divisor_before) {
    if (divisor_before == bios_divisor && divisor(u) != bios_divisor)
        u.opened_units = machine_now();
    settings_changed(u);
    u.line_changed = true;
    u.line_settled = false;
    u.line_changed_units = machine_now();
    u.flush_due_units = uart_flush_due_units = 0;
    safe_points_look_again();
}

// Hands the queued bytes that start by `now` to the backend, each after the settings it was
// written with; then, with nothing left queued, settings written since and settled.
void flush_one(uart8250& u, machine_time now, bool at_shutdown) {
    while (!queue_empty(u) && (at_shutdown || u.queue[u.queue_head].start_units <= now)) {
        const queued_byte b = u.queue[u.queue_head++];
        if (queue_empty(u)) {
            u.queue.clear();
            u.queue_head = 0;
        }
        if (b.generation != u.reported_generation) {
            report_line(u, b.line, b.start_units);
            u.reported_generation = b.generation;
        }
        if (u.backend.byte)
            u.backend.byte(u.backend.self, b.value, b.start_units + machine_line_shift_units);
    }
    if (!u.line_changed || (!at_shutdown && bytes_pending(u, now))) return;
    if (!u.line_settled && !at_shutdown) {
        // Seen once: report at the next safe point unless another configuration write comes
        // first, so that a run of register writes gives one report.
        u.line_settled = true;
        return;
    }
    u.line_changed = false;
    report_line(u, u.line, u.line_changed_units);
    u.reported_generation = u.generation;
}

// When this UART next needs a flush.
machine_time flush_due(const uart8250& u) {
    if (!queue_empty(u)) return u.queue[u.queue_head].start_units;
    return u.line_changed ? u.ahead_until_units : uart_idle;
}

int uart_index(uint16_t port) {
    const uint16_t base = port & 0xFFF8;
    return base == uart_base_port[0] ? 0 : base == uart_base_port[1] ? 1 : -1;
}

} // namespace

// The earliest moment a flush has something to do: the first queued byte's start, 0 while a
// settings change waits to be reported, uart_idle when neither.
machine_time uart_flush_due_units = uart_idle;

void uart_reset(const serial_backend com[2]) {
    uart_flush_due_units = uart_idle;
    for (int i = 0; i < 2; ++i) {
        uarts[i] = uart8250{};
        uarts[i].backend = com[i];
        settings_changed(uarts[i]);
        // A capture begins with the settings the BIOS left.
        uarts[i].reported = uarts[i].line;
        uarts[i].reported_generation = uarts[i].generation;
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
        settings_changed(u);
    }
    uart_flush_due_units = uart_idle;
}

bool uart_idle_line(int index, machine_time* free_units) {
    if (index < 0 || index > 1) return true;
    const uart8250& u = uarts[index];
    if (free_units) *free_units = u.line_free_units + machine_line_shift_units;
    return !bytes_pending(u, machine_now());
}

// Real time: the byte waits in the queue for its start.
[[gnu::noinline]] static void queue_byte(uart8250& u, uint8_t value, machine_time start) {
    u.queue.push_back({start, u.line, u.generation, value});
    u.flush_due_units = std::min(u.flush_due_units, start);
    uart_flush_due_units = std::min(uart_flush_due_units, start);
}

// A byte for THR. Without a FIFO it starts once the one before has left the shift register.
static void transmit(uart8250& u, uint8_t value) {
    const machine_time now = machine_now_fast();
    const machine_time start = now > u.line_free_units ? now : u.line_free_units;
    u.thr_free_units = start;
    u.line_free_units = start + u.frame_length_units;
    if (!machine_virtual_time) return queue_byte(u, value, start);
    // Virtual time: to the backend now, as a flush would at its start; until then the byte
    // counts as pending (bytes_pending) as if it were queued.
    u.ahead_until_units = start;
    if (u.generation != u.reported_generation) {
        report_line(u, u.line, start);
        u.reported_generation = u.generation;
    }
    if (u.backend.byte) u.backend.byte(u.backend.self, value, start + machine_line_shift_units);
}

// Any register but THR: the divisor latch, IER, LCR, MCR, the scratch register.
[[gnu::noinline]] static void write_register(uart8250& u, uint16_t reg, uint8_t value) {
    const bool dlab = (u.lcr & lcr_dlab) != 0;
    const uint32_t divisor_before = divisor(u);
    switch (reg) {
    case reg_thr_dll:
        u.dll = value;
        configuration_written(u, divisor_before);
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

void uart_write(uint16_t port, uint8_t value) {
    const int i = uart_index(port);
    if (i < 0) return;
    uart8250& u = uarts[i];
    const uint16_t reg = port & 0x07;
    if (reg == reg_thr_dll && !(u.lcr & lcr_dlab)) return transmit(u, value);
    write_register(u, reg, value);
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
        machine_time now = machine_now_fast();
        if (now < u.thr_free_units) {
            machine_wait_until(u.thr_free_units);
            now = machine_now_fast();
        }
        return now >= u.line_free_units ? lsr_thre | lsr_temt : lsr_thre;
    }
    case reg_msr: return 0x00; // no modem lines are driven by the far end
    case reg_scr: return u.scr;
    default: return 0xFF;
    }
}

void uart_flush_due(machine_time now) {
    for (auto& u : uarts) {
        if (now < u.flush_due_units) continue;
        flush_one(u, now, false);
        u.flush_due_units = flush_due(u);
    }
    uart_flush_due_units = std::min(uarts[0].flush_due_units, uarts[1].flush_due_units);
}

void uart_hand_over_all() {
    for (auto& u : uarts) {
        flush_one(u, machine_now(), true);
        u.flush_due_units = flush_due(u);
    }
    uart_flush_due_units = std::min(uarts[0].flush_due_units, uarts[1].flush_due_units);
}

machine_time uart_next_start() {
    machine_time next = uart_idle;
    for (const auto& u : uarts)
        if (!queue_empty(u)) next = std::min(next, u.queue[u.queue_head].start_units);
    return next;
}

void uart_shutdown() {
    const machine_time now = machine_now();
    uart_flush_due_units = uart_idle;
    for (auto& u : uarts) {
        flush_one(u, now, true);
        // Closed once the last stop bit has left the line.
        const machine_time idle = now > u.line_free_units ? now : u.line_free_units;
        if (u.backend.close) u.backend.close(u.backend.self, idle + machine_line_shift_units);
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

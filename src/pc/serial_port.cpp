// The serial MIDI port: the 8250 at `uart_base` programmed for 38400 bit/s 8N1 with DTR and RTS
// on, polled for each byte, with running status.
#include "pc/serial_port.h"
#include "machine/ports.h"

namespace {

constexpr uint16_t uart_thr = 0; // transmit holding register; divisor latch low with DLAB
constexpr uint16_t uart_dlm = 1; // divisor latch high with DLAB
constexpr uint16_t uart_lcr = 3;
constexpr uint16_t uart_mcr = 4;
constexpr uint16_t uart_lsr = 5;
constexpr uint8_t lsr_thre = 0x20;
constexpr uint8_t lcr_dlab = 0x80;
constexpr uint8_t lcr_8n1 = 0x03;
constexpr uint8_t mcr_dtr_rts = 0x03;

void set_line(uint16_t base, uint8_t divisor_low) {
    outportb(base + uart_lcr, lcr_dlab);
    outportb(base + uart_dlm, 0x00);
    outportb(base + uart_thr, divisor_low);
    outportb(base + uart_lcr, lcr_8n1);
    outportb(base + uart_mcr, mcr_dtr_rts);
}

// Waits until the UART can take a byte, then hands it over.
void send_byte(uint8_t b) {
    while ((inportb(uart_base + uart_lsr) & lsr_thre) == 0) {
    }
    outportb(uart_base + uart_thr, b);
}

} // namespace

void uart_open() {
    uart_base = configured_port;
    set_line(uart_base, 0x03); // 115200 / 3 = 38400 bit/s
}

void uart_close() {
    set_line(uart_base, 0x30); // 115200 / 48 = 2400 bit/s
}

void midi_out(uint8_t b) {
    if (b >= 0xF0) {
        last_status_sent = 0;
    } else if (b >= 0x80) {
        if (b == last_status_sent) return;
        last_status_sent = b;
    }
    send_byte(b);
}

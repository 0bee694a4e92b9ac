// 8259 interrupt controller, ports 0x20 and 0x21: IRQ0 in service until an end of interrupt,
// the mask register, and a count of the end-of-interrupt commands for the tests.
#include "machine/core.h"

static bool irq0_in_service = false;
static uint8_t mask_register = 0;
static uint64_t eoi_commands = 0;
static bool read_in_service = false; // OCW3: port 0x20 reads the ISR, else the IRR
static int init_words_left = 0;      // ICW2.. expected on port 0x21 after an ICW1
bool pic_irq0_open = false;

static void irq0_state_changed() {
    pic_irq0_open = !irq0_in_service && !(mask_register & 1);
    safe_points_look_again();
}

void pic_reset() {
    irq0_in_service = false;
    mask_register = 0xB8; // as the BIOS leaves it: timer, keyboard, COM1, COM2 and the slave open
    eoi_commands = 0;
    read_in_service = false;
    init_words_left = 0;
    irq0_state_changed();
}

static void write_register(uint16_t port, uint8_t value) {
    if (port == 0x21) {
        if (init_words_left > 0)
            --init_words_left;
        else
            mask_register = value; // OCW1
        return;
    }
    if (value & 0x10) { // ICW1: a new initialisation; ICW2, ICW3 (cascade) and ICW4 follow
        init_words_left = 1 + ((value & 0x02) ? 0 : 1) + ((value & 0x01) ? 1 : 0);
        mask_register = 0;
        irq0_in_service = false;
        return;
    }
    if (value & 0x08) { // OCW3
        if (value & 0x02) read_in_service = value & 0x01;
        return;
    }
    // OCW2: non-specific EOI (0x20), specific EOI (0x60 + level), rotations alike.
    const uint8_t command = value >> 5;
    if (command == 1 || command == 5) {
        ++eoi_commands;
        irq0_in_service = false;
    } else if (command == 3 || command == 7) {
        ++eoi_commands;
        if ((value & 7) == 0) irq0_in_service = false;
    }
}

void pic_write(uint16_t port, uint8_t value) {
    write_register(port, value);
    irq0_state_changed();
}

uint8_t pic_read(uint16_t port) {
    if (port == 0x21) return mask_register;
    if (read_in_service) return irq0_in_service ? 1 : 0;
    return pit_next_deadline() <= machine_now() ? 1 : 0;
}

uint64_t pic_eoi_count() {
    return eoi_commands;
}

void pic_irq0_delivered() {
    irq0_in_service = true;
    pic_irq0_open = false;
}

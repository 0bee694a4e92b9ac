// What the program sees of the processor: the interrupt flag, interrupt handlers and the pause
// used in spin loops. Interrupts are delivered only at safe points: every call into the machine
// or the graphics library first delivers each timer interrupt that has fallen due.
#pragma once

using interrupt_handler = void (*)();

void disable();   // CLI: hold interrupts off
void enable();    // STI: allow them; delivers any that fell due meanwhile
void cpu_relax(); // one turn of a spin loop: lets time pass until something can happen

// PUSHF and a far call: runs a handler as the processor would for an interrupt, so that its
// IRET returns here. Used by a handler to chain to the one it replaced.
void call_interrupt_handler(interrupt_handler handler);

// The system's doorway to its platform. Every call forwards to the attached
// pc::Machine; the show's code reaches ports, interrupts, the BIOS, DOS and
// the DPMI host only through these functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host_types.h"
#include "host/state_image.h"

namespace pc {
class Machine;
}

namespace host {

// Attach the machine the show runs on (nullptr detaches). Only app/ and tests
// call this, before the show's entry point.
void attachMachine(pc::Machine* machine);
pc::Machine& machine();

// Port input and output. A 16-bit access is a single word access on devices
// that have one (the sound card's data ports), else two byte accesses.
uint8_t inPort8(uint16_t port);
void outPort8(uint16_t port, uint8_t value);
uint16_t inPort16(uint16_t port);
void outPort16(uint16_t port, uint16_t value);

// The processor's interrupt flag: a flag, not a nesting count.
void disableInterrupts();
void enableInterrupts();

// Protected-mode interrupt vectors (DPMI 0204h / 0205h).
InterruptVector getInterruptVector(uint8_t number);
void setInterruptVector(uint8_t number, InterruptVector vector);

// Selectors and memory locking (DPMI 0006h, 0600h, 0601h). Linear addresses
// are the program's own addresses: the data and code selectors have base 0.
uint16_t codeSelector();
uint16_t dataSelector();
uint16_t lowMemorySelector();
uintptr_t segmentBase(uint16_t selector);
bool dpmiPresent();
bool lockLinearRegion(uintptr_t linear, size_t size);
bool unlockLinearRegion(uintptr_t linear, size_t size);

// Conventional memory through the low-memory selector (base 0, first MB).
// A null `source` copies nothing but has the copy's other effects (a frame
// completed by the copy still completes), for a frame nobody sees.
void copyToConventional(uint16_t segment, uint16_t offset, const void* source, uint32_t count);
uint8_t readLow8(uint32_t linear);
uint32_t readLow32(uint32_t linear);
void writeLow8(uint32_t linear, uint8_t value);
void writeLow32(uint32_t linear, uint32_t value);

// DOS: console output on standard output (lines end with CR LF), the
// environment, the time of day, and the keyboard buffer.
void consoleWrite(std::string_view bytes);
void consoleWriteChar(uint8_t character);
// The text after the first '=' of the entry named `name` in upper case, or an
// empty string when there is none.
std::string getEnvironment(std::string_view name);
TimeOfDay getTimeOfDay();  // int 21h, AH = 2Ch
// int 21h, AH = 0Ch, AL = 06h, DL = FFh: empty the type-ahead buffer, then
// read one character without waiting (0 when none was there).
uint8_t flushKeyboardAndReadChar();

// Video BIOS and VESA BIOS Extension.
void biosSetVideoMode(uint8_t mode);                           // int 10h, AH = 00h
uint16_t vbeSetMode(uint16_t mode);                            // int 10h, AX = 4F02h; returns AX
uint16_t vbeSetWindowPosition(uint8_t window, uint16_t bank);  // int 10h, AX = 4F05h, BH = 0; returns AX

// The platform's side of a snapshot: the attached machine's state (see
// pc::Machine::saveState), and the frame boundaries it has shown.
StateImage saveMachineState(const StateImage* previous);
bool loadMachineState(const StateImage& image);
uint64_t framesShown();

}  // namespace host

/*
 * Forwards platform calls as plain functions to the one pc::Machine whose address is kept in a
 * pointer private to this code. attachMachine sets that pointer and machine() turns it into a
 * reference, so attaching comes before the first forwarded call. The selector, segment base and
 * DPMI presence queries answer with constants and work with no machine attached.
 */
#include "host/host.h"

#include <cassert>

#include "pc/machine.h"

namespace host {
namespace {

// Borrowed, not owned: nothing here deletes it, so the machine must outlive its use through these
// functions.
pc::Machine* attached = nullptr;

}  // namespace

void attachMachine(pc::Machine* machine) { attached = machine; }

// Callers must have attached a machine; where asserts are compiled in, a null pointer stops here
// rather than inside some forwarded call.
pc::Machine& machine() {
    assert(attached && "no machine attached");
    return *attached;
}

uint8_t inPort8(uint16_t port) { return machine().in8(port); }
void outPort8(uint16_t port, uint8_t value) { machine().out8(port, value); }
uint16_t inPort16(uint16_t port) { return machine().in16(port); }
void outPort16(uint16_t port, uint16_t value) { machine().out16(port, value); }

void disableInterrupts() { machine().cli(); }
void enableInterrupts() { machine().sti(); }

InterruptVector getInterruptVector(uint8_t number) { return machine().getVector(number); }
void setInterruptVector(uint8_t number, InterruptVector vector) { machine().setVector(number, vector); }

uint16_t codeSelector() { return pc::CodeSelector; }
uint16_t dataSelector() { return pc::DataSelector; }
uint16_t lowMemorySelector() { return pc::LowMemorySelector; }
// The selector is ignored: with base 0 throughout, adding an offset to the base gives the
// program's own pointer value.
uintptr_t segmentBase(uint16_t) { return 0; }
bool dpmiPresent() { return true; }
bool lockLinearRegion(uintptr_t linear, size_t size) { return machine().lock(linear, size); }
bool unlockLinearRegion(uintptr_t linear, size_t size) { return machine().unlock(linear, size); }

void copyToConventional(uint16_t segment, uint16_t offset, const void* source, uint32_t count) {
    machine().copyToConventional(segment, offset, source, count);
}
uint8_t readLow8(uint32_t linear) { return machine().readLow8(linear); }
uint32_t readLow32(uint32_t linear) { return machine().readLow32(linear); }
void writeLow8(uint32_t linear, uint8_t value) { machine().writeLow8(linear, value); }
void writeLow32(uint32_t linear, uint32_t value) { machine().writeLow32(linear, value); }

// The length travels with the pointer, so the view needs no terminating zero and may contain zero
// bytes.
void consoleWrite(std::string_view bytes) {
    machine().consoleWrite(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}
// The pointer is to this call's own parameter and is good only until the call returns.
void consoleWriteChar(uint8_t character) { machine().consoleWrite(&character, 1); }
std::string getEnvironment(std::string_view name) { return machine().environment(std::string(name)); }
TimeOfDay getTimeOfDay() { return machine().timeOfDay(); }
uint8_t flushKeyboardAndReadChar() { return machine().flushKeyboardAndReadChar(); }

void biosSetVideoMode(uint8_t mode) { machine().biosSetVideoMode(mode); }
uint16_t vbeSetMode(uint16_t mode) { return machine().vbeSetMode(mode); }
uint16_t vbeSetWindowPosition(uint8_t window, uint16_t bank) { return machine().vbeSetWindowPosition(window, bank); }

StateImage saveMachineState(const StateImage* previous) { return machine().saveState(previous); }
bool loadMachineState(const StateImage& image) { return machine().loadState(image); }
uint64_t framesShown() { return machine().framesShown(); }

}  // namespace host

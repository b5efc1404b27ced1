// The virtual PC that the show runs on: the port bus with its devices, low
// memory with the BIOS data area, DOS and DPMI services, and machine time.
// Time is counted in PIT input clocks (1,193,180 per second). The two
// machines differ only in how time advances: OfflineMachine charges costs
// and runs on one thread; RealtimeMachine follows the wall clock and the
// audio device from a clock thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host_types.h"
#include "host/state_image.h"
#include "pc/devices.h"
#include "pc/gf1.h"
#include "pc/port_bus.h"

namespace pc {

// The program's selectors; code and data have base 0, the low-memory one
// covers the first megabyte from linear address 0.
constexpr uint16_t CodeSelector = 0x10;
constexpr uint16_t DataSelector = 0x18;
constexpr uint16_t LowMemorySelector = 0x20;

struct MachineConfig {
    uint32_t cardMemoryKb = 1024;  // 0: no card fitted
    uint16_t cardBasePort = 0x220;
    // The DOS environment as the show sees it (name in upper case -> value).
    std::map<std::string, std::string> environment;
    host::TimeOfDay startTime{12, 0, 0, 0};
    uint32_t framesPerSecond = 50;  // the pace of frame-completing copies
};

// The default environment: ULTRASND from the real environment when set there
// (an empty value counts as set), else 220,1,1,5,5 when a card is fitted.
std::map<std::string, std::string> defaultEnvironment(uint32_t cardMemoryKb);

// Where finished frames and sound go.
struct FrameSink {
    virtual ~FrameSink() = default;
    // A frame at a frame boundary: 640 x 400 indices, 768 DAC bytes (6-bit),
    // and whether the graphics mode is on (else the text screen is shown).
    virtual void frame(uint64_t index, const uint8_t* pixels, const uint8_t* dac, bool graphics) = 0;
};
struct AudioSink {
    virtual ~AudioSink() = default;
    virtual void audio(const int16_t* stereo, size_t frames, uint32_t rateHz) = 0;
};

struct LockRecord {
    uintptr_t linear = 0;
    size_t size = 0;
};

class Machine {
public:
    explicit Machine(const MachineConfig& config);
    virtual ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Host-facing operations (host/ forwards here).
    uint8_t in8(uint16_t port);
    void out8(uint16_t port, uint8_t value);
    uint16_t in16(uint16_t port);
    void out16(uint16_t port, uint16_t value);
    virtual void cli();
    virtual void sti();
    bool interruptFlag() const { return interruptFlag_; }

    host::InterruptVector getVector(uint8_t number);
    void setVector(uint8_t number, host::InterruptVector vector);
    bool lock(uintptr_t linear, size_t size);
    bool unlock(uintptr_t linear, size_t size);
    const std::vector<LockRecord>& locks() const { return locks_; }

    // A null `source` moves no bytes; the copy completes a frame all the same.
    void copyToConventional(uint16_t segment, uint16_t offset, const void* source, uint32_t count);
    uint8_t readLow8(uint32_t linear);
    uint32_t readLow32(uint32_t linear);
    void writeLow8(uint32_t linear, uint8_t value);
    void writeLow32(uint32_t linear, uint32_t value);

    void consoleWrite(const uint8_t* bytes, size_t count);
    std::string environment(const std::string& name) const;
    virtual host::TimeOfDay timeOfDay();
    uint8_t flushKeyboardAndReadChar();

    void biosSetVideoMode(uint8_t mode);
    uint16_t vbeSetMode(uint16_t mode);
    uint16_t vbeSetWindowPosition(uint8_t window, uint16_t bank);

    // Machine side.
    PortBus& bus() { return bus_; }
    uint64_t now() const { return now_.load(std::memory_order_relaxed); }
    Gf1* card() { return card_ ? &*card_ : nullptr; }
    const MachineConfig& config() const { return config_; }
    void setFrameSink(FrameSink* sink) { frameSink_ = sink; }
    void setAudioSink(AudioSink* sink) { audioSink_ = sink; }
    // Called at every read of the keyboard data port before it answers
    // (capture: hold Esc from a tick; window: closed or Ctrl-C).
    void setKeyboardPoll(std::function<void(Keyboard&)> poll) { keyboardPoll_ = std::move(poll); }
    Keyboard& keyboard() { return keyboard_; }
    const std::vector<uint8_t>& consoleBytes() const { return console_; }
    void setConsoleEcho(std::function<void(const uint8_t*, size_t)> echo) { consoleEcho_ = std::move(echo); }
    const Svga& svga() const { return svga_; }
    const VgaDac& dac() const { return dac_; }
    const Pit& pit() const { return pit_; }
    // Machine time of the next timer interrupt (for a tool stepping the
    // offline machine from one interrupt to the next).
    uint64_t nextInterruptTime() const { return nextInterrupt_; }
    bool graphicsMode() const { return svga_.graphics; }
    uint64_t framesShown() const { return frameIndex_; }
    // Frames the program completed (copies that wrote the image's last byte).
    uint64_t framesPresented() const { return framesPresented_; }

    // Everything the machine's course depends on (devices, memory, vectors,
    // pending interrupts, time), for a snapshot; pages equal to those of
    // `previous` are shared with it. Loading an image of this machine puts
    // it back so that it goes on exactly as it did from there. The sinks,
    // the keyboard poll and the console echo are the program's wiring and
    // stay as they are. False when the image is not one of this machine.
    host::StateImage saveState(const host::StateImage* previous = nullptr);
    bool loadState(const host::StateImage& image);

protected:
    // Lists the state saveState copies, in order; a machine with state of
    // its own adds it after the base's.
    virtual void visitState(host::StateVisitor& visitor);
    // Time hooks of the two machines.
    virtual void chargePortAccess() {}
    virtual void frameCompleted() = 0;  // the copy that ends a frame
    virtual uint64_t retraceTime() { return now(); }
    // Advances machine time to `target`, delivering the timer interrupts
    // that fall due on the way at their instants and rendering the card.
    void advanceTo(uint64_t target);
    void renderCardTo(uint64_t time);
    void scheduleNextCardSample();
    // Runs the interrupt 8 handler for a waiting IRQ0 when the flag and the
    // PIC allow it (interrupts disabled while it runs).
    void deliverPendingInterrupt();
    // Shared-device guard of the real-time machine (no-op offline).
    virtual void lockShared() {}
    virtual void unlockShared() {}
    // Follows a write to a shared device: a reloaded PIT count, a new card rate.
    void afterSharedWrite();
    // One port access: charged, and for a shared device taken under the gate
    // with the card rendered up to now first.
    template <typename Access>
    auto portAccess(uint16_t port, bool write, Access access);

    MachineConfig config_;
    PortBus bus_;
    Pit pit_;
    Pic pic_;
    VgaDac dac_;
    InputStatus inputStatus_;
    Svga svga_;
    Keyboard keyboard_;
    std::vector<uint8_t> lowMemory_;
    std::optional<Gf1> card_;  // fitted when the configuration gives it memory
    std::array<host::InterruptVector, 256> vectors_{};
    std::vector<LockRecord> locks_;
    std::vector<uint8_t> console_;
    std::function<void(const uint8_t*, size_t)> consoleEcho_;
    std::function<void(Keyboard&)> keyboardPoll_;
    FrameSink* frameSink_ = nullptr;
    AudioSink* audioSink_ = nullptr;
    bool interruptFlag_ = true;
    bool inInterrupt_ = false;
    std::atomic<uint64_t> now_{0};
    uint64_t nextInterrupt_ = 0;  // machine time of the next PIT output edge
    uint64_t frameIndex_ = 0;     // frames emitted so far
    uint64_t framesPresented_ = 0;
    // Card clock: samples rendered since `cardEpoch_` at `cardRate_`.
    uint64_t cardEpoch_ = 0;
    uint64_t cardSamples_ = 0;
    uint32_t cardRate_ = 0;
    // The earliest time at which the card owes its next sample: most port
    // accesses come sooner and need no rendering.
    uint64_t cardNextDue_ = 0;
    std::vector<int16_t> audioScratch_;
};

}  // namespace pc

#include "pc/machine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace pc {
namespace {

// A copy that writes the last byte of the 640 x 400 image completes a frame.
constexpr uint64_t ScreenImageBytes = host::FramePixels;

// The BIOS's own interrupt 8 handler: the tick count and the end of interrupt.
void biosTimerHandler(void* context) {
    Machine& m = *static_cast<Machine*>(context);
    uint32_t ticks = m.readLow32(0x46C) + 1;
    if (ticks >= 0x1800B0) {
        ticks = 0;
        m.writeLow8(0x470, 1);
    }
    m.writeLow32(0x46C, ticks);
    m.out8(0x20, 0x20);
}

uint64_t machineTime(void* context) { return static_cast<Machine*>(context)->now(); }

}  // namespace

std::map<std::string, std::string> defaultEnvironment(uint32_t cardMemoryKb) {
    std::map<std::string, std::string> env;
    if (const char* value = std::getenv("ULTRASND")) {
        env["ULTRASND"] = value;
    } else if (cardMemoryKb > 0) {
        env["ULTRASND"] = "220,1,1,5,5";
    }
    return env;
}

Machine::Machine(const MachineConfig& config) : config_(config), lowMemory_(1024 * 1024) {
    // The timer interrupt reaches the PIT, the PIC and the card.
    claimPitPorts(bus_, pit_, PortSharing::Shared);
    claimPicPorts(bus_, pic_, PortSharing::Shared);
    claimDacPorts(bus_, dac_);
    claimKeyboardPort(bus_, keyboard_);
    inputStatus_.timeSource = [](void* context) { return static_cast<Machine*>(context)->retraceTime(); };
    inputStatus_.context = this;
    claimInputStatusPort(bus_, inputStatus_);
    loadTextPalette(dac_);
    vectors_[8] = {CodeSelector, biosTimerHandler, this};
    if (config_.cardMemoryKb > 0) {
        card_.emplace(config_.cardMemoryKb);
        claimGf1Ports(bus_, *card_, config_.cardBasePort, PortSharing::Shared);
        cardRate_ = gf1MixRateHz(*card_);
    } else {
        cardRate_ = 44100;  // silence at the card's usual rate
    }
    scheduleNextCardSample();
    nextInterrupt_ = pit_.reload;
    (void)machineTime;
}

Machine::~Machine() = default;

void Machine::afterSharedWrite() {
    if (pit_.reprogrammed) {
        // A new count starts counting at once: the next output edge is one
        // full period from now.
        pit_.reprogrammed = false;
        nextInterrupt_ = now() + pit_.reload;
    }
    // A voice count written to the card (by a byte or a word) changes its
    // mix rate: the card clock starts again from now at the new rate.
    if (card_ && gf1MixRateHz(*card_) != cardRate_) {
        cardRate_ = gf1MixRateHz(*card_);
        cardEpoch_ = now();
        cardSamples_ = 0;
        scheduleNextCardSample();
    }
}

template <typename Access>
auto Machine::portAccess(uint16_t port, bool write, Access access) {
    chargePortAccess();
    if (!bus_.isShared(port)) return access();
    // A shared device: hold the gate, bring the card up to now, access, then
    // follow what a write changed before letting the interrupt in again.
    lockShared();
    renderCardTo(now());
    struct Finish {
        Machine& machine;
        bool write;
        ~Finish() {
            if (write) machine.afterSharedWrite();
            machine.unlockShared();
        }
    } finish{*this, write};
    return access();
}

uint8_t Machine::in8(uint16_t port) {
    return portAccess(port, false, [&] {
        if (port == 0x60 && keyboardPoll_) keyboardPoll_(keyboard_);
        return bus_.in8(port);
    });
}

void Machine::out8(uint16_t port, uint8_t value) {
    portAccess(port, true, [&] { bus_.out8(port, value); });
}

uint16_t Machine::in16(uint16_t port) {
    return portAccess(port, false, [&] { return bus_.in16(port); });
}

void Machine::out16(uint16_t port, uint16_t value) {
    portAccess(port, true, [&] { bus_.out16(port, value); });
}

void Machine::cli() { interruptFlag_ = false; }

void Machine::sti() {
    interruptFlag_ = true;
    deliverPendingInterrupt();
}

host::InterruptVector Machine::getVector(uint8_t number) { return vectors_[number]; }

void Machine::setVector(uint8_t number, host::InterruptVector vector) {
    lockShared();
    // Field by field: the caller's padding bytes are undefined, and a
    // snapshot compares the table's bytes.
    std::memset(static_cast<void*>(&vectors_[number]), 0, sizeof vectors_[number]);
    vectors_[number].selector = vector.selector;
    vectors_[number].handler = vector.handler;
    vectors_[number].context = vector.context;
    unlockShared();
}

bool Machine::lock(uintptr_t linear, size_t size) {
    locks_.push_back({linear, size});
    return true;
}

bool Machine::unlock(uintptr_t linear, size_t size) {
    auto it = std::find_if(locks_.begin(), locks_.end(),
                           [&](const LockRecord& r) { return r.linear == linear && r.size == size; });
    if (it == locks_.end()) return false;
    locks_.erase(it);
    return true;
}

void Machine::copyToConventional(uint16_t segment, uint16_t offset, const void* source, uint32_t count) {
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    uint32_t linear = uint32_t(segment) * 16 + offset;
    bool completesFrame = false;
    while (count > 0) {
        if (linear >= 0xA0000 && linear < 0xB0000) {
            // Window A shows video memory from the selected 64 KB bank on.
            uint32_t run = std::min<uint32_t>(count, 0xB0000 - linear);
            uint64_t address = uint64_t(svga_.bank) * 65536 + (linear - 0xA0000);
            if (bytes && address < svga_.memory.size()) {
                uint32_t fits = uint32_t(std::min<uint64_t>(run, svga_.memory.size() - address));
                std::memcpy(&svga_.memory[size_t(address)], bytes, fits);
            }
            if (address < ScreenImageBytes && address + run >= ScreenImageBytes) completesFrame = true;
            if (bytes) bytes += run;
            linear += run;
            count -= run;
        } else {
            if (bytes && linear < lowMemory_.size()) lowMemory_[linear] = *bytes;
            if (bytes) ++bytes;
            ++linear;
            --count;
        }
    }
    if (completesFrame && svga_.graphics) {
        ++framesPresented_;
        frameCompleted();
    }
}

// Low memory holds the BIOS data area, which the timer interrupt writes.
uint8_t Machine::readLow8(uint32_t linear) {
    lockShared();
    uint8_t value = linear < lowMemory_.size() ? lowMemory_[linear] : 0xFF;
    unlockShared();
    return value;
}

uint32_t Machine::readLow32(uint32_t linear) {
    uint32_t value = 0;
    lockShared();
    if (linear + 4 <= lowMemory_.size()) std::memcpy(&value, &lowMemory_[linear], 4);
    unlockShared();
    return value;
}

void Machine::writeLow8(uint32_t linear, uint8_t value) {
    lockShared();
    if (linear < lowMemory_.size()) lowMemory_[linear] = value;
    unlockShared();
}

void Machine::writeLow32(uint32_t linear, uint32_t value) {
    lockShared();
    if (linear + 4 <= lowMemory_.size()) std::memcpy(&lowMemory_[linear], &value, 4);
    unlockShared();
}

void Machine::consoleWrite(const uint8_t* bytes, size_t count) {
    console_.insert(console_.end(), bytes, bytes + count);
    if (consoleEcho_) consoleEcho_(bytes, count);
}

std::string Machine::environment(const std::string& name) const {
    std::string upper = name;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    auto it = config_.environment.find(upper);
    return it == config_.environment.end() ? std::string() : it->second;
}

host::TimeOfDay Machine::timeOfDay() {
    const host::TimeOfDay& start = config_.startTime;
    uint64_t hundredths = (uint64_t(start.hours) * 3600 + start.minutes * 60 + start.seconds) * 100 + start.hundredths +
                          now() * 100 / PitClockHz;
    hundredths %= 24ull * 3600 * 100;
    host::TimeOfDay t;
    t.hundredths = uint8_t(hundredths % 100);
    t.seconds = uint8_t(hundredths / 100 % 60);
    t.minutes = uint8_t(hundredths / 6000 % 60);
    t.hours = uint8_t(hundredths / 360000);
    return t;
}

uint8_t Machine::flushKeyboardAndReadChar() {
    // Function 0Ch empties the buffer first, so the read that follows finds
    // nothing unless a key arrived in between.
    keyboard_.typeAhead.clear();
    return 0;
}

void Machine::biosSetVideoMode(uint8_t mode) {
    svga_.mode = mode;
    svga_.graphics = false;
    svga_.bank = 0;
    if (mode == 0x03) loadTextPalette(dac_);
}

uint16_t Machine::vbeSetMode(uint16_t mode) {
    if ((mode & 0x1FF) != 0x100) return 0x014F;  // only 640 x 400 x 256 is offered
    svga_.mode = 0x100;
    svga_.graphics = true;
    svga_.bank = 0;
    if (!(mode & 0x8000)) std::fill(svga_.memory.begin(), svga_.memory.end(), 0);
    return 0x004F;
}

uint16_t Machine::vbeSetWindowPosition(uint8_t window, uint16_t bank) {
    if (window != 0) return 0x014F;  // window B does not exist in this mode
    if (uint32_t(bank) * 65536 >= svga_.memory.size()) return 0x014F;
    svga_.bank = bank;
    return 0x004F;
}

// Sample S + 1 is due once (t - epoch) * rate / PIT clock > S, that is from
// epoch + ceil((S + 1) * PIT clock / rate) on.
void Machine::scheduleNextCardSample() {
    cardNextDue_ = cardEpoch_ + ((cardSamples_ + 1) * PitClockHz + cardRate_ - 1) / cardRate_;
}

void Machine::renderCardTo(uint64_t time) {
    if (time < cardNextDue_) return;
    uint64_t due = (time - cardEpoch_) * cardRate_ / PitClockHz;
    size_t frames = size_t(due - cardSamples_);
    audioScratch_.resize(frames * 2);
    if (card_) {
        renderGf1(*card_, audioScratch_.data(), frames);
    } else {
        std::fill(audioScratch_.begin(), audioScratch_.end(), int16_t(0));
    }
    cardSamples_ = due;
    scheduleNextCardSample();
    if (audioSink_) audioSink_->audio(audioScratch_.data(), frames, cardRate_);
}

void Machine::deliverPendingInterrupt() {
    // The PIC holds one request; it reaches the CPU while the flag is set and
    // the previous IRQ0 has had its end of interrupt.
    while (pic_.irq0Requested && interruptFlag_ && !inInterrupt_ && !pic_.irq0InService) {
        pic_.irq0Requested = false;
        pic_.irq0InService = true;
        interruptFlag_ = false;
        inInterrupt_ = true;
        const host::InterruptVector vector = vectors_[8];
        if (vector.handler) vector.handler(vector.context);
        inInterrupt_ = false;
        interruptFlag_ = true;  // the return from interrupt restores the flag
    }
}

void Machine::advanceTo(uint64_t target) {
    while (nextInterrupt_ <= target) {
        uint64_t at = nextInterrupt_;
        nextInterrupt_ += pit_.reload;
        if (at > now()) now_.store(at, std::memory_order_relaxed);
        renderCardTo(now());
        pic_.irq0Requested = true;
        deliverPendingInterrupt();
    }
    if (target > now()) now_.store(target, std::memory_order_relaxed);
}

namespace {

// A device's record copied whole but for its memory, which goes in pages.
template <typename Device>
void visitWithMemory(host::StateVisitor& visitor, Device& device) {
    visitor.block(device.memory);
    decltype(device.memory) memory;
    memory.swap(device.memory);
    visitor.copy(device, sizeof device);
    memory.swap(device.memory);
}

}  // namespace

void Machine::visitState(host::StateVisitor& visitor) {
    visitor.record(pit_);
    visitor.record(pic_);
    visitor.record(dac_);
    visitor.record(inputStatus_.refreshHz);
    visitWithMemory(visitor, svga_);
    visitor.copy(keyboard_);
    visitor.block(lowMemory_);
    if (card_) visitWithMemory(visitor, *card_);
    visitor.record(vectors_);
    visitor.copy(locks_);
    visitor.copy(console_, console_.size());
    visitor.record(interruptFlag_);
    visitor.record(inInterrupt_);
    visitor.atomic(now_);
    visitor.record(nextInterrupt_);
    visitor.record(frameIndex_);
    visitor.record(framesPresented_);
    visitor.record(cardEpoch_);
    visitor.record(cardSamples_);
    visitor.record(cardRate_);
    visitor.record(cardNextDue_);
}

host::StateImage Machine::saveState(const host::StateImage* previous) {
    host::StateWriter writer(previous);
    lockShared();
    visitState(writer);
    unlockShared();
    return writer.take();
}

bool Machine::loadState(const host::StateImage& image) {
    host::StateReader reader(image);
    lockShared();
    visitState(reader);
    unlockShared();
    return reader.complete();
}

}  // namespace pc

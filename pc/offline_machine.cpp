/*
 * Splits an advance of time at the frame boundaries it crosses, so the sink gets the screen as it
 * stands once time has reached each one.
 */
#include "pc/offline_machine.h"

namespace pc {

OfflineMachine::OfflineMachine(const MachineConfig& config) : Machine(config), nextBoundary_(boundaryTime(1)) {}

// Multiplying first keeps rounding from adding up: at 50 frames per second, boundaries 1 and 2
// fall at 23863 and 47727.
uint64_t OfflineMachine::boundaryTime(uint64_t index) const { return index * PitClockHz / config_.framesPerSecond; }

void OfflineMachine::advance(uint64_t target) {
    while (nextBoundary_ <= target) {
        advanceTo(nextBoundary_);
        ++frameIndex_;
        nextBoundary_ = boundaryTime(frameIndex_ + 1);
        if (frameSink_) frameSink_->frame(frameIndex_, svga_.memory.data(), dac_.colors.data(), svga_.graphics);
    }
    advanceTo(target);
}

void OfflineMachine::visitState(host::StateVisitor& visitor) {
    Machine::visitState(visitor);
    // Has to stay in step with the frameIndex_ that the base restores.
    visitor.record(nextBoundary_);
}

void OfflineMachine::frameCompleted() {
    // The copy returns at the next boundary, which shows the finished frame.
    advance(nextBoundary_);
}

}  // namespace pc

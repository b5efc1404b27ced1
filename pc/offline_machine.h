// The offline machine: one thread, virtual time, deterministic. Time moves
// only by costs: each port access takes one PIT input clock (about an ISA bus
// cycle), and the copy that completes a frame returns at the next frame
// boundary. Every frame boundary that time passes emits the screen as it is
// at that instant, so the frame sink sees a constant-rate video.
#pragma once

#include "pc/machine.h"

namespace pc {

class OfflineMachine : public Machine {
public:
    explicit OfflineMachine(const MachineConfig& config);

    // Machine time of frame boundary `index` (boundary 0 is time 0).
    uint64_t boundaryTime(uint64_t index) const;
    // Moves time forward to `target` as if the program were computing.
    void advance(uint64_t target);
    // Renders the card up to the current time (end of a capture).
    void flushAudio() { renderCardTo(now()); }

protected:
    void visitState(host::StateVisitor& visitor) override;
    void chargePortAccess() override { advance(now() + PortAccessClocks); }
    void frameCompleted() override;

private:
    static constexpr uint64_t PortAccessClocks = 1;
    // boundaryTime(frameIndex_ + 1), kept so that a port access, which
    // advances time, costs no division.
    uint64_t nextBoundary_ = 0;
};

}  // namespace pc

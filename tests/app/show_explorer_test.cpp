// The window's machine stepped by a harness: paused and free-running, so
// that it runs as fast as it can and the same every time. After the
// window's seek the frame shown at once and the frames that follow equal
// those of the straight run.
#include "app/window/show_explorer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "demo/demo_clock.h"
#include "demo/program_flow.h"
#include "host/host.h"

namespace {

uint64_t frameHash(const uint8_t* pixels, const uint8_t* dac) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < host::FramePixels; ++i) hash = (hash ^ pixels[i]) * 1099511628211ull;
    for (size_t i = 0; i < host::DacBytes; ++i) hash = (hash ^ dac[i]) * 1099511628211ull;
    return hash;
}

// Every frame shown, by the tick it was drawn at.
struct RecordingSink : pc::FrameSink {
    std::vector<std::pair<int32_t, uint64_t>> frames;
    void frame(uint64_t, const uint8_t* pixels, const uint8_t* dac, bool) override {
        frames.emplace_back(readDemoClock(), frameHash(pixels, dac));
    }
};

class ShowExplorerTest : public ::testing::Test, public ::testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        config_.environment["ULTRASND"] = "220,1,1,5,5";
        config_.framesPerSecond = framesPerSecond();
        machine_ = std::make_unique<pc::RealtimeMachine>(config_);
        machine_->setFrameSink(&sink_);
        machine_->setPaused(true);
        machine_->setFreeRunning(true);
        host::attachMachine(machine_.get());
        runSubsystemStartup();
        explorer_ = std::make_unique<app::ShowExplorer>(*machine_, nullptr, nullptr, &sink_, [] { return false; });
        explorer_->togglePause();
        ASSERT_TRUE(startShow());
        explorer_->keepSnapshot();
    }
    void TearDown() override {
        endShow();
        host::attachMachine(nullptr);
    }
    // Steps until the clock reaches `tick`; the frames on the way.
    std::vector<std::pair<int32_t, uint64_t>> stepTo(int32_t tick) {
        sink_.frames.clear();
        while (readDemoClock() < tick && stepShow(true)) explorer_->keepSnapshot();
        return sink_.frames;
    }

    // 50 unless a parameterised test says otherwise.
    virtual uint32_t framesPerSecond() const { return 50; }

    pc::MachineConfig config_;
    std::unique_ptr<pc::RealtimeMachine> machine_;
    RecordingSink sink_;
    std::unique_ptr<app::ShowExplorer> explorer_;
};

TEST_F(ShowExplorerTest, AfterASeekTheFramesEqualTheStraightRun) {
    // The straight run's frames, by tick.
    std::map<int32_t, uint64_t> straight;
    for (auto [tick, hash] : stepTo(1400)) straight[tick] = hash;
    ASSERT_GT(straight.size(), 1000u);
    struct Case {
        const char* name;
        int32_t target;
    };
    const Case cases[] = {
        {"back to the start", 0},       {"back into the first flash", 655},
        {"forward out of it", 900},     {"to the same place", 900},
        {"back a frame", 899},          {"on a frame", 900},
        {"back across snapshots", 260}, {"forward again", 1200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.frames.clear();
        ASSERT_TRUE(explorer_->seekTo(c.target));
        const int32_t at = readDemoClock();
        EXPECT_GE(at, c.target);
        EXPECT_LE(at, c.target + 2);
        // The frame of that moment went to the window at once.
        ASSERT_FALSE(sink_.frames.empty());
        EXPECT_EQ(explorer_->shownTick(), sink_.frames.back().first);
        // (At tick 0 the screen holds what the show set up before its first frame.)
        const auto [shownAt, shownHash] = sink_.frames.back();
        if (shownAt > 0) {
            EXPECT_EQ(shownHash, straight[shownAt]) << "tick " << shownAt;
        }
        // The next frames equal the straight run's at the same ticks.
        int compared = 0;
        for (auto [tick, hash] : stepTo(std::min(at + 150, 1399))) {
            auto found = straight.find(tick);
            ASSERT_NE(found, straight.end()) << "tick " << tick;
            EXPECT_EQ(hash, found->second) << "tick " << tick;
            ++compared;
        }
        EXPECT_GT(compared, 100);
    }
}

// Comma and period while paused, at frame rates where a frame moves the
// clock by more than one tick: comma lands on the frame before (the tick
// just before would land on the frame shown again), and period then comma
// gives the same picture back.
class ShowExplorerStepTest : public ShowExplorerTest {
protected:
    uint32_t framesPerSecond() const override { return GetParam(); }
};

TEST_P(ShowExplorerStepTest, CommaGoesBackAFrameAndPeriodOnOne) {
    // Each frame's first picture, in the order of the straight run.
    std::vector<std::pair<int32_t, uint64_t>> frames;
    for (auto [tick, hash] : stepTo(1400))
        if (frames.empty() || frames.back().first != tick) frames.emplace_back(tick, hash);
    ASSERT_GT(frames.size(), 20u);
    for (size_t i : {size_t(10), frames.size() / 2, frames.size() - 5}) {
        const auto [before, beforeHash] = frames[i - 1];
        const int32_t at = frames[i].first;
        SCOPED_TRACE("frames at ticks " + std::to_string(before) + " and " + std::to_string(at));
        ASSERT_TRUE(explorer_->seekTo(at));
        ASSERT_EQ(explorer_->shownTick(), at);
        explorer_->control(app::WindowControl::StepBack);
        EXPECT_EQ(explorer_->shownTick(), before);
        EXPECT_EQ(sink_.frames.back().second, beforeHash);
        explorer_->control(app::WindowControl::StepForward);
        EXPECT_EQ(explorer_->shownTick(), at);
        explorer_->control(app::WindowControl::StepBack);
        EXPECT_EQ(explorer_->shownTick(), before);
        EXPECT_EQ(sink_.frames.back().second, beforeHash);
    }
}

INSTANTIATE_TEST_SUITE_P(FramesPerSecond, ShowExplorerStepTest, ::testing::Values(50u, 25u, 10u),
                         [](const auto& test) { return std::to_string(test.param) + "fps"; });

}  // namespace

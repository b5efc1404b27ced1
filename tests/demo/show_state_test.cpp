#include "demo/show_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "demo/demo_clock.h"
#include "demo/palette_effects.h"
#include "demo/program_flow.h"
#include "tests/support/offline_fixture.h"

namespace {

// Eight bytes a step: a frame is hashed in a few microseconds.
uint64_t hashBytes(uint64_t h, const uint8_t* bytes, size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    for (; i < count; ++i) h = (h ^ bytes[i]) * 0x100000001B3ull;
    return h;
}

// Every frame's hash by its index, and the sound as one stream with where
// each frame's boundary fell in it.
struct Recording : pc::FrameSink, pc::AudioSink {
    std::map<uint64_t, uint64_t> frames;
    std::map<uint64_t, size_t> soundAtFrame;
    std::vector<int16_t> sound;

    void frame(uint64_t index, const uint8_t* pixels, const uint8_t* dac, bool graphics) override {
        uint64_t h = hashBytes(0xCBF29CE484222325ull, pixels, 640 * 400);
        h = hashBytes(h, dac, 768);
        frames[index] = graphics ? h : 0;
        soundAtFrame[index] = sound.size();
    }
    void audio(const int16_t* stereo, size_t count, uint32_t) override {
        sound.insert(sound.end(), stereo, stereo + 2 * count);
    }
    void clear() {
        frames.clear();
        soundAtFrame.clear();
        sound.clear();
    }
};

// The whole show once, straight, keeping snapshots on the way: the run every
// case is compared with.
class ShowStateTest : public OfflineFixture {
protected:
    static constexpr uint64_t FramesCompared = 500;

    void SetUp() override {
        OfflineFixture::SetUp();
        machine->setFrameSink(&recording);
        machine->setAudioSink(&recording);
        runSubsystemStartup();
        ASSERT_TRUE(startShow());
    }

    // The show straight from its start to `until` (its end by default).
    void recordStraightRun(int32_t until = ShowEndTick) {
        store.keep();
        while (readDemoClock() < until && stepShow()) store.keep();
        straight = recording;
        recording.clear();
    }

    // Steps drawn frames until `frames` more boundaries were shown or the
    // show ended; then the frames and the sound since `from` must equal the
    // straight run's.
    void expectStraightRunFrom(const std::string& what) {
        const uint64_t first = machine->framesShown();
        recording.clear();
        while (machine->framesShown() < first + FramesCompared && stepShow()) {}
        ASSERT_FALSE(recording.frames.empty()) << what;
        const uint64_t last = recording.frames.rbegin()->first;
        for (const auto& [index, hash] : recording.frames) {
            ASSERT_EQ(hash, straight.frames.at(index)) << what << ": frame " << index;
        }
        const size_t end = straight.soundAtFrame.at(last);
        const size_t heard = recording.soundAtFrame.at(last);
        ASSERT_LE(heard, end) << what;
        ASSERT_TRUE(std::equal(recording.sound.begin(), recording.sound.begin() + std::ptrdiff_t(heard),
                               straight.sound.begin() + std::ptrdiff_t(end - heard)))
            << what << ": the sound differs";
        // At least the compared stretch but one frame's worth was heard.
        EXPECT_GE(heard + 2 * 1000, end - straight.soundAtFrame.at(std::min(last, first + 1))) << what;
    }

    // The show and the machine hold what `snapshot` holds, byte for byte
    // (a page shared with it is an equal one).
    static void expectStateIs(const ShowSnapshot& snapshot) {
        const ShowSnapshot now = takeShowSnapshot(&snapshot);
        EXPECT_EQ(now.tick, snapshot.tick);
        EXPECT_EQ(now.show.packed, snapshot.show.packed);
        EXPECT_EQ(now.machine.packed, snapshot.machine.packed);
        for (size_t i = 0; i < snapshot.show.pages.size(); ++i)
            EXPECT_EQ(now.show.pages[i], snapshot.show.pages[i]) << "show page " << i << " was not put back";
        for (size_t i = 0; i < snapshot.machine.pages.size(); ++i)
            EXPECT_EQ(now.machine.pages[i], snapshot.machine.pages[i]) << "machine page " << i << " was not put back";
    }

    Recording recording;
    Recording straight;
    SnapshotStore store{250};
};

TEST_F(ShowStateTest, SeeksLandWhereTheStraightRunWasAndGoOnExactly) {
    recordStraightRun();
    ASSERT_GT(store.count(), 30u);
    const int32_t flash = paletteEffects.flashes[3].start;
    const int32_t flashEnd = flash + paletteEffects.flashes[3].duration;
    // Snapshots lie about every 250 ticks (2000, 2250, ...): a seek goes on
    // from where the show is when that is before the target and no nearer
    // snapshot lies between.
    enum Way { Restore, FromHere };
    struct Case {
        const char* what;
        std::vector<int32_t> seeks;  // in turn; the last one is checked
        Way way;                     // how the last one goes
    };
    const Case cases[] = {
        {"forward from the start", {1234}, Restore},
        {"forward from here", {2010, 2200}, FromHere},
        {"forward from here past a snapshot", {2010, 2600}, Restore},
        {"backward", {5000, 777}, Restore},
        {"to the same place twice", {3000, 3000}, FromHere},
        {"a frame on", {3000, 3001}, FromHere},
        {"a frame back", {3001, 3000}, Restore},
        {"onto a kept snapshot", {store.intervalTicks() * 8}, Restore},
        {"into a flash", {flash + 1}, Restore},
        {"out of a flash", {flash + 20, flashEnd}, FromHere},
        {"across the king's fall", {5990, 6003}, Restore},
        {"into the fade-out", {9550}, Restore},
        {"to the last frame", {9550, ShowEndTick - 1}, Restore},
        {"many in a row", {4000, 120, 8800, 8790, 2, 6500, 6499, 1}, Restore},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < c.seeks.size(); ++i) {
            const int32_t tick = c.seeks[i];
            if (i + 1 == c.seeks.size()) {
                EXPECT_EQ(store.goesOnFromHere(tick), c.way == FromHere) << c.what;
            }
            ASSERT_TRUE(store.seek(tick)) << c.what << ": seek to " << tick;
            EXPECT_GE(readDemoClock(), tick) << c.what;
            EXPECT_LE(readDemoClock(), tick + 2) << c.what;
        }
        expectStraightRunFrom(c.what);
    }
    // After the show's own shut-down (music stopped, timer routines gone,
    // text mode) a seek brings all of it back.
    while (stepShow()) {}
    endShow();
    ASSERT_FALSE(machine->graphicsMode());
    ASSERT_TRUE(store.seek(3000));
    EXPECT_TRUE(machine->graphicsMode());
    expectStraightRunFrom("back from the end");
}

TEST_F(ShowStateTest, AShowEndedByEscGoesOnFromASnapshot) {
    recordStraightRun(3700);
    ASSERT_TRUE(store.seek(3010));
    // Esc read by the show ends it at once; the seek forward must not go on
    // from a show that has ended.
    machine->keyboard().press(0x01, 0);
    ASSERT_FALSE(stepShow());
    machine->keyboard().release(0x01);
    ASSERT_LT(readDemoClock(), 3100);
    EXPECT_FALSE(store.goesOnFromHere(3100));
    ASSERT_TRUE(store.seek(3100));
    expectStraightRunFrom("after Esc");
}

TEST_F(ShowStateTest, OnTheWallClocksCourseASeekGoesOnOnlyFromWhereASeekLeftTheShow) {
    recordStraightRun(2800);
    // As on the real-time machine: where play took the show need not lie on
    // a snapshot's course, where a seek left it does.
    SnapshotStore wallClock{250, ShowCourse::WallClock};
    ASSERT_TRUE(store.seek(2010));
    wallClock.keep();
    ASSERT_TRUE(stepShow());
    EXPECT_FALSE(wallClock.goesOnFromHere(2200)) << "from where play took the show";
    ASSERT_TRUE(wallClock.seek(2100));
    EXPECT_TRUE(wallClock.goesOnFromHere(2200)) << "from where the seek left it";
    EXPECT_TRUE(store.goesOnFromHere(2200)) << "on a fixed course, from anywhere before";
    ASSERT_TRUE(wallClock.seek(2200));
    expectStraightRunFrom("on from where a seek left the show");
    EXPECT_FALSE(wallClock.goesOnFromHere(2800)) << "after play went on";
}

TEST_F(ShowStateTest, RunningAheadKeepsSnapshotsForLaterSeeksAndLeavesTheShowWhereItWas) {
    recordStraightRun();
    // A store that has seen the show only up to 1000, as a page that has
    // played that far; it runs ahead in slices that stop between snapshots.
    ASSERT_TRUE(store.seek(1000));
    SnapshotStore ahead{250};
    ahead.keep();
    const ShowSnapshot before = takeShowSnapshot();
    machine->setFrameSink(nullptr);
    machine->setAudioSink(nullptr);
    const auto steps = [](int count) { return [count]() mutable { return --count > 0; }; };
    for (int slice = 0; slice < 1000 && ahead.runAhead(steps(37)); ++slice) {}
    machine->setFrameSink(&recording);
    machine->setAudioSink(&recording);
    EXPECT_TRUE(ahead.reachesEnd());
    EXPECT_FALSE(ahead.runAhead(steps(37)));
    expectStateIs(before);
    expectStraightRunFrom("after running ahead");
    // Every later moment has a snapshot at most one interval before it.
    for (int32_t tick = 1500; tick < ShowEndTick; tick += 97) {
        const ShowSnapshot* nearest = ahead.nearest(tick);
        ASSERT_NE(nearest, nullptr) << tick;
        EXPECT_GE(nearest->tick, tick - ahead.intervalTicks()) << tick;
    }
    for (int32_t tick : {8000, 9799, 4321}) {
        EXPECT_FALSE(ahead.goesOnFromHere(tick)) << tick;
        ASSERT_TRUE(ahead.seek(tick)) << tick;
        expectStraightRunFrom("a seek to " + std::to_string(tick) + " from a snapshot kept running ahead");
    }
}

TEST_F(ShowStateTest, ARestoredSnapshotGoesOnAsTheRunItWasTakenFrom) {
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(stepShow());
    const ShowSnapshot snapshot = takeShowSnapshot();
    recording.clear();
    const uint64_t first = machine->framesShown();
    while (machine->framesShown() < first + FramesCompared) ASSERT_TRUE(stepShow());
    straight = recording;
    // Running on changes everything a snapshot holds; restoring brings back
    // the same frames and sound, and the same snapshot bytes.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(stepShow());
    ASSERT_TRUE(restoreShowSnapshot(snapshot));
    expectStateIs(snapshot);
    expectStraightRunFrom("restored after 300 more frames");
}

TEST_F(ShowStateTest, FastForwardEndsWhereTheDrawnRunEnds) {
    // Past the opening caption, the first titles and the first two flashes.
    const ShowSnapshot start = takeShowSnapshot();
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(stepShow());
    const int32_t target = readDemoClock();
    const ShowSnapshot drawn = takeShowSnapshot();
    ASSERT_TRUE(restoreShowSnapshot(start));
    ASSERT_TRUE(fastForwardTo(target));
    const ShowSnapshot skipped = takeShowSnapshot(&drawn);
    EXPECT_EQ(skipped.tick, drawn.tick);
    EXPECT_EQ(skipped.frame, drawn.frame);
    EXPECT_TRUE(skipped.pictureCurrent);
    // Everything but the chess set's projected corners (scratch of the
    // drawing, which the last drawn frames redo) is the same.
    EXPECT_EQ(skipped.show.packed, drawn.show.packed);
    EXPECT_EQ(skipped.machine.packed, drawn.machine.packed);
    size_t differing = 0;
    for (size_t i = 0; i < drawn.machine.pages.size(); ++i)
        differing += skipped.machine.pages[i] != drawn.machine.pages[i];
    EXPECT_EQ(differing, 0u) << "machine pages differ after fast-forward";
}

TEST_F(ShowStateTest, ASnapshotOfAnotherRunIsRefused) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(stepShow());
    ShowSnapshot snapshot = takeShowSnapshot();
    const int32_t tick = readDemoClock();
    snapshot.song = nullptr;
    ASSERT_TRUE(stepShow());
    EXPECT_FALSE(restoreShowSnapshot(snapshot));
    EXPECT_GT(readDemoClock(), tick);
    SnapshotStore empty;
    EXPECT_FALSE(empty.seek(100));
}

}  // namespace

// A RateConverter on a thread of its own. The capture hands each block of the
// card's sound over and takes the converted frames back when it likes, so
// the conversion (a fifth of a WAV capture's work) runs beside the show
// instead of on its thread. The converter sees exactly the blocks it is
// given, in order, so the frames are those a RateConverter used directly
// gives for the same blocks.
//
// Blocks are handed over in batches of 4096 frames or more, so that the two
// threads meet once a batch rather than at every block (the show's are of a
// hundred frames or so). At most `maxQueuedFrames` card frames wait to be
// converted: push() blocks beyond that until the thread has caught up, so
// memory stays bounded. The converted frames wait until take(): call it
// after every push. The thread blocks SIGINT and SIGTERM, so that Ctrl-C
// reaches the show's thread and interrupts a write blocked there, as it
// would without this thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/resample/rate_converter.h"

namespace app {

class ConverterThread {
public:
    // About three seconds of the card's sound at 44.1 kHz.
    static constexpr size_t DefaultQueuedFrames = size_t(1) << 17;

    explicit ConverterThread(uint32_t outputRateHz, size_t maxQueuedFrames = DefaultQueuedFrames);
    // Drops what still waits and joins the thread.
    ~ConverterThread();
    ConverterThread(const ConverterThread&) = delete;
    ConverterThread& operator=(const ConverterThread&) = delete;

    // RateConverter::push on a copy of the block, soon.
    void push(const int16_t* stereo, size_t frames, uint32_t rateHz);
    // RateConverter::finish after the blocks so far; returns once all of it
    // is converted, so the next take() holds the end of the sound.
    void finish();
    // Replaces `stereo` with the frames converted since the last take (its
    // storage is kept for the next turn).
    void take(std::vector<int16_t>& stereo);
    // The thread ran out of memory: the conversion stopped there, and the
    // calls above no longer wait for it.
    bool outOfMemory();

private:
    struct Block {
        size_t frames;
        uint32_t rateHz;
    };
    struct Batch {
        std::vector<int16_t> stereo;  // the blocks' frames one after another
        std::vector<Block> blocks;
        size_t frames = 0;
        bool end = false;  // finish() after the blocks
    };
    void handOver(bool end);
    void run();

    Batch pending_;  // being filled by push

    RateConverter converter_;  // the thread's alone
    const size_t maxQueuedFrames_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Batch> queue_;
    size_t queuedFrames_ = 0;
    size_t unfinished_ = 0;  // batches queued or being converted
    bool stopping_ = false;
    bool outOfMemory_ = false;
    std::vector<int16_t> converted_;
    std::thread thread_;
};

}  // namespace app

/*
 * Sound gathered in pending_ passes in batches through a locked queue to a helper thread, which
 * resamples it and appends the result to converted_, where take() collects it. One mutex guards
 * the queue, the counters, the flags and converted_, and one condition variable announces their
 * changes, so each waiter tests its own condition again. pending_ is filled without the lock, so
 * push() and finish() must not run at the same time as each other.
 */
#include "app/resample/converter_thread.h"

#include <csignal>
#include <new>
#include <utility>

#include "app/terminal/interruption.h"

namespace app {
namespace {

// Card frames handed to the thread at a time: about a tenth of a second.
constexpr size_t BatchFrames = 4096;

}  // namespace

ConverterThread::ConverterThread(uint32_t outputRateHz, size_t maxQueuedFrames)
    : converter_(outputRateHz), maxQueuedFrames_(maxQueuedFrames) {
    // Started in the body, once the members run() uses are constructed.
    thread_ = startHelperThread([this] {
        try {
            run();
        } catch (const std::bad_alloc&) {
            // The conversion stops; the callers no longer wait for it.
            std::lock_guard<std::mutex> hold(lock_);
            // Unwinding has already released run()'s own lock, so taking it again here cannot
            // deadlock.
            outOfMemory_ = true;
            changed_.notify_all();
        }
    });
}

ConverterThread::~ConverterThread() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
        changed_.notify_all();
    }
    thread_.join();
}

void ConverterThread::push(const int16_t* stereo, size_t frames, uint32_t rateHz) {
    pending_.stereo.insert(pending_.stereo.end(), stereo, stereo + 2 * frames);
    pending_.blocks.push_back({frames, rateHz});
    pending_.frames += frames;
    if (pending_.frames >= BatchFrames) handOver(false);
}

void ConverterThread::finish() {
    handOver(true);
    std::unique_lock<std::mutex> hold(lock_);
    // An empty queue would not be enough: run() removes a batch before converting it.
    changed_.wait(hold, [this] { return unfinished_ == 0 || outOfMemory_; });
}

void ConverterThread::handOver(bool end) {
    pending_.end = end;
    const size_t frames = pending_.frames;
    std::unique_lock<std::mutex> hold(lock_);
    // A batch larger than the whole allowance goes in alone.
    changed_.wait(hold,
                  [&] { return outOfMemory_ || queuedFrames_ == 0 || queuedFrames_ + frames <= maxQueuedFrames_; });
    if (outOfMemory_) {
        pending_ = Batch{};
        return;
    }
    // With 131072 frames allowed, 32 batches of 4096 fit and the next one waits.
    queuedFrames_ += frames;
    ++unfinished_;
    queue_.push_back(std::exchange(pending_, Batch{}));
    changed_.notify_all();
}

bool ConverterThread::outOfMemory() {
    std::lock_guard<std::mutex> hold(lock_);
    return outOfMemory_;
}

void ConverterThread::take(std::vector<int16_t>& stereo) {
    stereo.clear();
    std::lock_guard<std::mutex> hold(lock_);
    std::swap(stereo, converted_);
}

void ConverterThread::run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        changed_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Batch batch = std::move(queue_.front());
        queue_.pop_front();
        queuedFrames_ -= batch.frames;
        changed_.notify_all();  // room for handOver
        // Converting unlocked lets push() and take() go on meanwhile.
        hold.unlock();
        const int16_t* stereo = batch.stereo.data();
        for (const Block& block : batch.blocks) {
            converter_.push(stereo, block.frames, block.rateHz);
            stereo += 2 * block.frames;
        }
        if (batch.end) converter_.finish();
        hold.lock();
        const size_t at = converted_.size();
        converted_.resize(at + 2 * converter_.available());
        converter_.pull(converted_.data() + at, converter_.available());
        // Counted down only after the frames are in converted_, so finish() cannot return before
        // take() can get them.
        --unfinished_;
        changed_.notify_all();
    }
}

}  // namespace app

#include "app/capture/stretch_replay.h"

#include <algorithm>

#include "demo/program_flow.h"

namespace app {
namespace {

// The straight run draws its steps from this many frames before a stretch
// starts, and keeps a snapshot before each of its last steps within
// SnapshotFrames of it: a step shows one to three frames, so the snapshot
// before the step that shows the stretch's first frame follows a drawn step.
constexpr uint64_t DrawFrames = 4;
constexpr uint64_t SnapshotFrames = 2;
// Steps the last stretch may take after its last frame before the show
// ends, as the straight run's did.
constexpr int EndingSteps = 4;

}  // namespace

bool StretchReplay::wantsDrawing(uint64_t given, bool firstFrameNear) const {
    // Until a stretch starts from a snapshot, the frames are given as they
    // come: drawn.
    if (runs_.empty()) return given > 0 || firstFrameNear;
    return nextStart_ - given <= DrawFrames;
}

void StretchReplay::beforeStep(uint64_t given, bool firstFrameNear, bool pictureCurrent) {
    if (!pictureCurrent) return;
    // The first stretch starts at the first step that may show a frame of
    // the video (the frames shown while the show started are given as they
    // came); the others at their first frames.
    const bool near = runs_.empty() ? firstFrameNear : nextStart_ - given <= SnapshotFrames;
    if (!near) return;
    // Pages equal to the last snapshot's are shared with it.
    const ShowSnapshot* previous = candidate_ ? &*candidate_ : runs_.empty() ? nullptr : &runs_.back().cursor;
    candidate_ = takeShowSnapshot(previous);
    candidateGiven_ = given;
}

void StretchReplay::afterStep(uint64_t given) {
    const uint64_t start = runs_.empty() ? candidateGiven_ : nextStart_;
    if (candidate_ && given > start) {
        runs_.push_back({start, 0, start, std::move(*candidate_)});
        candidate_.reset();
        // The stretch's first frame will be given: an idle encoder takes it
        // now and starts up (some ten milliseconds at the default size)
        // instead of after the straight run.
        video_.planFrames(start + 1);
    }
    // A stretch start passed without a snapshot is drawn by the run before.
    while (given > nextStart_) nextStart_ += stretchFrames_;
}

bool StretchReplay::replays(uint64_t frame) const {
    if (frame >= end_) return false;
    if (!runs_.empty()) return frame >= runs_.front().from || (candidate_ && frame >= nextStart_);
    return candidate_ && frame >= candidateGiven_;
}

StretchReplay::Run* StretchReplay::runFor(uint64_t stretch) {
    // The run that gives the stretch's next frame: it has frames left, and
    // the next is in the stretch or, when the run draws on over stretches
    // whose starts had no snapshot, before it.
    const uint64_t first = stretch * stretchFrames_;
    for (Run& run : runs_)
        if (run.next < run.to && run.to > first && run.next < first + stretchFrames_) return &run;
    return nullptr;
}

bool StretchReplay::takes(uint64_t frame) {
    if (!active_ || frame != active_->next || frame >= active_->to) return false;
    ++active_->next;
    return true;
}

bool StretchReplay::replay(uint64_t given, const std::function<bool()>& failed, std::string& error) {
    end_ = given;
    candidate_.reset();
    if (runs_.empty()) return true;
    for (size_t i = 0; i < runs_.size(); ++i) runs_[i].to = i + 1 < runs_.size() ? runs_[i + 1].from : given;
    const std::string mismatch = "the show did not repeat itself when a stretch of the video was drawn again";
    video_.planFrames(given);
    // The show's state at its end, as a drawn run leaves it: the last
    // stretch's, once drawn to the end.
    std::optional<ShowSnapshot> ending;
    Run* live = nullptr;  // the run whose moment the show holds now
    bool stopped = false;
    for (int64_t stretch; !stopped && (stretch = video_.stretchToFeed()) >= 0;) {
        Run* run = runFor(uint64_t(stretch));
        if (!run) {
            error = mismatch;
            return false;
        }
        if (run != live) {
            if (live && live->next < live->to) live->cursor = takeShowSnapshot(&live->cursor);
            if (!restoreShowSnapshot(run->cursor)) {
                error = mismatch;
                return false;
            }
            live = run;
        }
        active_ = run;
        bool going = true;
        while (going && run->next < run->to && !video_.stretchFed(size_t(stretch))) {
            going = stepShow(true);
            if (failed()) stopped = true;
            if (stopped) break;
        }
        // The last stretch goes on to the show's end.
        for (int steps = 0; going && !stopped && run == &runs_.back() && run->next == run->to; ++steps) {
            if (steps == EndingSteps) {
                active_ = nullptr;
                error = mismatch;
                return false;
            }
            going = stepShow(true);
        }
        active_ = nullptr;
        if (stopped) break;
        if (!going && run->next < run->to) {
            error = mismatch;
            return false;
        }
        if (run->next == run->to) {
            if (run == &runs_.back()) ending = takeShowSnapshot(&run->cursor);
            run->cursor = {};
            live = nullptr;
        }
    }
    if (stopped || failed()) return true;  // the caller tells why
    if (!video_.error().empty()) return true;
    if (!ending || !restoreShowSnapshot(*ending)) {
        error = mismatch;
        return false;
    }
    return true;
}

}  // namespace app

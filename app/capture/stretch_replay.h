// The video's stretches drawn side by side. While the show runs through
// without drawing its pictures, a snapshot is kept where each stretch
// starts; afterwards each stretch is drawn from its snapshot, a slice at a
// time, always the one whose encoder is running low, so that every encoder
// works from the start instead of waiting for the show to draw the
// stretches before its own. A restored snapshot goes on exactly as the run
// did, so the frames are those of a straight run.
//
// Video frames are numbered from the first frame the video takes. Frames
// shown while the show starts and after the run's last step are given as
// they come; a stretch whose start no snapshot caught is drawn on by the
// stretch before it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/mp4/video_encoder.h"
#include "demo/show_state.h"

namespace app {

class StretchReplay {
public:
    explicit StretchReplay(VideoEncoder& video) : video_(video), stretchFrames_(video.stretchFrames()) {}

    // Before each step of the straight run, with the video frames given so
    // far, and whether the video's first frame is within reach of the step:
    // whether the step must be drawn so that a stretch can start after it.
    bool wantsDrawing(uint64_t given, bool firstFrameNear) const;
    // Before each step: keeps a snapshot when a stretch starts within the
    // next few frames and the screen holds the frame of this moment.
    void beforeStep(uint64_t given, bool firstFrameNear, bool pictureCurrent);
    // After each step: the stretches whose first frame the step showed start
    // from the snapshot kept before it, and their encoders start up while
    // the straight run goes on.
    void afterStep(uint64_t given);
    // Whether the video's frame `frame` comes from a replay; the straight run
    // gives the others.
    bool replays(uint64_t frame) const;

    // After the straight run's last step, `given` frames into the video:
    // draws every replayed stretch into the video, then puts the show back
    // as the straight run left it. `failed` stops the replay early (the run
    // cannot succeed). False with a one-line error when a stretch did not
    // come out as the straight run showed it.
    bool replay(uint64_t given, const std::function<bool()>& failed, std::string& error);
    // During the replay, for each frame shown: whether the video takes it
    // (the next frame of the stretch being drawn).
    bool takes(uint64_t frame);
    bool replaying() const { return active_ != nullptr; }

private:
    struct Run {
        uint64_t from = 0;  // its first frame, a stretch's first
        uint64_t to = 0;    // the next run's first frame, or the end
        uint64_t next = 0;  // the next frame it gives
        ShowSnapshot cursor;
    };
    Run* runFor(uint64_t stretch);

    VideoEncoder& video_;
    uint64_t stretchFrames_;
    uint64_t nextStart_ = 0;  // the next stretch start the straight run reaches
    uint64_t end_ = UINT64_MAX;
    std::optional<ShowSnapshot> candidate_;
    uint64_t candidateGiven_ = 0;  // the video's frames shown when it was taken
    std::vector<Run> runs_;
    Run* active_ = nullptr;
};

}  // namespace app

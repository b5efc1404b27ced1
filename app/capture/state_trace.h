// A per-frame trace of the show's motion state, tab separated, one line per
// frame after a header: frame number, the clock as the camera step read it,
// the camera step's tick count u, both highlights, the king's fall angle,
// the camera matrix row by row and the translation of pieces 1..32. Doubles
// carry 17 significant digits so that two traces compare exactly.
#pragma once

#include <cstdint>
#include <string>

#include "app/files/output_file.h"

namespace app {

class StateTrace {
public:
    StateTrace() = default;
    StateTrace(const StateTrace&) = delete;
    StateTrace& operator=(const StateTrace&) = delete;

    // Starts the file and writes the header; false with a one-line error.
    bool open(const OutputTarget& target, std::string& error);
    bool open(const std::string& path, std::string& error);
    bool isOpen() const { return file_.isOpen(); }
    // Appends the line of frame `index` from the show's current state.
    void writeFrame(uint64_t index);
    // That line, without its newline.
    static std::string line(uint64_t index);
    // Flushes and closes, checking every write; not yet under its name.
    bool finish(std::string& error);
    // finish, then the file takes its name; false with a one-line error.
    bool close(std::string& error);
    OutputFile& file() { return file_; }

private:
    OutputFile file_;
};

}  // namespace app

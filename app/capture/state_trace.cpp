/*
 * Writes the show's state as tab-separated text, a header and then a row for each frame. Rows are
 * read from the demo's globals at the moment of the call, so they describe the state as it stands
 * then. A file must be opened before rows are written, then finished and committed.
 */
#include "app/capture/state_trace.h"

#include <cstdio>

#include "demo/camera_path.h"
#include "demo/chess_game.h"
#include "gfx/objects.h"

namespace app {

bool StateTrace::open(const std::string& path, std::string& error) {
    OutputTarget target;
    return resolveOutput(path, OutputAccess::Stream, target, error) && open(target, error);
}

bool StateTrace::open(const OutputTarget& target, std::string& error) {
    if (!file_.open(target, error)) return false;
    // The column order here must match the order in which line() adds its values.
    std::string header = "frame\tclock\tu\thighlightPiece\tsecondHighlightPiece\tkingFallAngle";
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) header += "\tcamera" + std::to_string(i) + std::to_string(j);
    for (int piece = 1; piece <= PieceCount; ++piece) {
        const std::string n = std::to_string(piece);
        header += "\tx" + n + "\ty" + n + "\tz" + n;
    }
    header += '\n';
    file_.write(header);
    return true;
}

// Returns the row without a newline and without touching the file, so the digest can take the same
// text when no trace is open.
std::string StateTrace::line(uint64_t index) {
    std::string text;
    char field[160];  // the longest group: three doubles of 24 characters
    auto add = [&text, &field](int length) { text.append(field, size_t(length)); };
    // 17 significant digits let a double be read back exactly.
    add(std::snprintf(field, sizeof field, "%llu\t%d\t%d\t%u\t%u\t%.17g", static_cast<unsigned long long>(index),
                      int(cameraPath.previousFrameTick), int(cameraPath.lastStepTicks), unsigned(highlightPiece),
                      unsigned(secondHighlightPiece), kingFall.kingFallAngle));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) add(std::snprintf(field, sizeof field, "\t%.17g", Camera.m[i][j]));
    for (int piece = 1; piece <= PieceCount; ++piece) {
        // Row 3 of the matrix holds the piece's position.
        const Matrix4& m = objectTable.object[piece].matrix;
        add(std::snprintf(field, sizeof field, "\t%.17g\t%.17g\t%.17g", m.m[3][0], m.m[3][1], m.m[3][2]));
    }
    return text;
}

// Does nothing without an open trace, so callers need not check.
void StateTrace::writeFrame(uint64_t index) {
    if (!file_.isOpen()) return;
    std::string text = line(index);
    text += '\n';
    file_.write(text);
}

// Leaves the finished file uncommitted, so the capture can put all outputs in place together.
bool StateTrace::finish(std::string& error) {
    if (!file_.finishWriting(error)) {
        file_.discard();
        return false;
    }
    return true;
}

bool StateTrace::close(std::string& error) { return finish(error) && file_.commit(error); }

}  // namespace app

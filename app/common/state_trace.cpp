/*
 * Writes a tab-separated table: a header line on opening, then a row per frame with the clock,
 * highlighted pieces, king's fall angle, camera matrix and piece positions, read from the demo's
 * global state. Each row is built in line_ and written whole. finish() ends the writing, and
 * close() also commits the file.
 */
#include "app/common/state_trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "demo/camera_path.h"
#include "demo/chess_game.h"
#include "gfx/objects.h"

namespace app {

void StateTrace::put(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    // Returns the length the full text needs, which can exceed the buffer, so the append is capped
    // at 63 characters.
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length > 0)
        line_.append(text, std::min(size_t(length), sizeof text - 1));
}

bool StateTrace::open(const std::string& path, std::string& error) {
    OutputTarget target;
    return resolveOutput(path, OutputAccess::Stream, target, error) && open(target, error);
}

bool StateTrace::open(const OutputTarget& target, std::string& error) {
    if (!file_.open(target, error))
        return false;
    // The columns must keep the order used in writeFrame(). Pieces count from 1 in both.
    line_ = "frame\tclock\tu\thighlightPiece\tsecondHighlightPiece\tkingFallAngle";
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) put("\tcamera%d%d", i, j);
    for (int piece = 1; piece <= PieceCount; ++piece)
        put("\tx%d\ty%d\tz%d", piece, piece, piece);
    line_ += '\n';
    file_.write(line_);
    return true;
}

void StateTrace::writeFrame(uint64_t index) {
    if (!file_.isOpen()) return;
    line_.clear();
    put("%llu\t%d\t%d\t%u\t%u\t%.17g", static_cast<unsigned long long>(index), int(cameraPath.previousFrameTick),
        int(cameraPath.lastStepTicks), unsigned(highlightPiece), unsigned(secondHighlightPiece),
        kingFall.kingFallAngle);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) put("\t%.17g", Camera.m[i][j]);
    for (int piece = 1; piece <= PieceCount; ++piece) {
        // The position is in the first three elements of the matrix's row 3.
        const Matrix4& m = objectTable.object[piece].matrix;
        put("\t%.17g\t%.17g\t%.17g", m.m[3][0], m.m[3][1], m.m[3][2]);
    }
    line_ += '\n';
    file_.write(line_);
}

bool StateTrace::finish(std::string& error) {
    // A failed file is discarded here, so close() does not go on to commit it.
    if (!file_.finishWriting(error)) {
        file_.discard();
        return false;
    }
    return true;
}

bool StateTrace::close(std::string& error) { return finish(error) && file_.commit(error); }

}  // namespace app

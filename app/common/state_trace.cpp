#include "app/common/state_trace.h"

#include "demo/camera_path.h"
#include "demo/chess_game.h"
#include "gfx/objects.h"

namespace app {

StateTrace::~StateTrace() {
    if (file_) std::fclose(file_);
}

bool StateTrace::open(const std::string& path, std::string& error) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) {
        error = "cannot create " + path;
        return false;
    }
    path_ = path;
    std::fputs("frame\tclock\tu\thighlightPiece\tsecondHighlightPiece\tkingFallAngle", file_);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) std::fprintf(file_, "\tcamera%d%d", i, j);
    for (int piece = 1; piece <= PieceCount; ++piece)
        std::fprintf(file_, "\tx%d\ty%d\tz%d", piece, piece, piece);
    std::fputc('\n', file_);
    return true;
}

std::string StateTrace::line(uint64_t index) {
    std::string text;
    char field[160];  // the longest group: three doubles of 24 characters
    auto add = [&text, &field](int length) { text.append(field, size_t(length)); };
    add(std::snprintf(field, sizeof field, "%llu\t%d\t%d\t%u\t%u\t%.17g", static_cast<unsigned long long>(index),
                      int(cameraPath.previousFrameTick), int(cameraPath.lastStepTicks), unsigned(highlightPiece),
                      unsigned(secondHighlightPiece), kingFall.kingFallAngle));
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) add(std::snprintf(field, sizeof field, "\t%.17g", Camera.m[i][j]));
    for (int piece = 1; piece <= PieceCount; ++piece) {
        const Matrix4& m = objectTable.object[piece].matrix;
        add(std::snprintf(field, sizeof field, "\t%.17g\t%.17g\t%.17g", m.m[3][0], m.m[3][1], m.m[3][2]));
    }
    return text;
}

void StateTrace::writeFrame(uint64_t index) {
    if (!file_) return;
    std::string text = line(index);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), file_);
}

bool StateTrace::close(std::string& error) {
    if (!file_) return true;
    bool ok = std::ferror(file_) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) error = "cannot write " + path_;
    return ok;
}

}  // namespace app

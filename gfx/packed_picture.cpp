#include "gfx/packed_picture.h"

FrameBufferImage PictureBuffer{};
FrameBufferImage TitleBackground{};

UnpackResult unpackPictureStream(const PackedPicture& picture, std::array<uint8_t, PictureWorkBytes>& work) {
    work.fill(0);
    const uint8_t* stream = picture.stream;
    uint32_t length = stream ? picture.length : 0;
    uint32_t p = 0;
    uint32_t w = 0;
    // A record needs at least two bytes, so a lone byte at the end is never
    // read as one: decoding runs while p < length - 1.
    while (p + 1 < length) {
        uint32_t c = stream[p];
        if (c > 0) {
            if (w + c > PictureWorkBytes) break;
            for (uint32_t i = 0; i < c; ++i) work[w + i] = stream[p + 1];
            w += c;
            p += 2;
        } else {
            uint32_t n = stream[p + 1];
            if (p + 2 + n > length || w + n > PictureWorkBytes) break;
            for (uint32_t i = 0; i < n; ++i) work[w + i] = stream[p + 2 + i];
            w += n;
            p += n + 2;
        }
    }
    UnpackResult result;
    result.readPosition = uint16_t(p);
    result.writePosition = uint16_t(w);
    result.complete = p == length && w == uint32_t(picture.height) * picture.width;
    return result;
}

UnpackResult drawPackedPicture(const PackedPicture& picture, FrameBufferImage& target) {
    std::array<uint8_t, PictureWorkBytes> work;
    UnpackResult result = unpackPictureStream(picture, work);
    int h = picture.height;
    int wd = picture.width;
    // Rows start at 45 - h / 2 and columns at wd / 2: a 160 x 90 picture
    // lands in rows 0..89, columns 80..239. Anything outside the work area
    // or the target is left out.
    for (int r = 0; r < h; ++r) {
        int row = r + 45 - h / 2;
        if (row < 0 || row >= ScreenHeight) continue;
        for (int k = 0; k < wd; ++k) {
            int column = k + wd / 2;
            int source = r * wd + k;
            if (column >= ScreenWidth || source >= PictureWorkBytes) break;
            target[row * ScreenWidth + column] = uint8_t(work[source] * 3);
        }
    }
    return result;
}

void drawPackedPicture(FrameBufferImage& target) { drawPackedPicture(ShowPicture, target); }

void buildTitleBackground(const FrameBufferImage& picture, FrameBufferImage& background) {
    for (int y = 0; y < ScreenHeight; ++y)
        for (int x = 0; x < ScreenWidth; ++x) background[y * ScreenWidth + x] = picture[(y / 2) * ScreenWidth + x / 2];
    // Column by column, top to bottom, in place: the left and upper
    // neighbours already hold their softened values.
    for (int x = 1; x < ScreenWidth - 1; ++x) {
        for (int y = 1; y < ScreenHeight - 1; ++y) {
            int sum = background[(y + 1) * ScreenWidth + x] + background[(y - 1) * ScreenWidth + x] +
                      background[y * ScreenWidth + x - 1] + background[y * ScreenWidth + x + 1];
            background[y * ScreenWidth + x] = uint8_t(sum / 4);
        }
    }
}

void buildTitleBackground() { buildTitleBackground(PictureBuffer, TitleBackground); }

void resetPictureBuffers() {
    PictureBuffer.fill(0);
    TitleBackground.fill(0);
}

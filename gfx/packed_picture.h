// The show's small picture: 160 x 90 pixels of 64 levels, run-length packed in
// the program's data. It is unpacked once into the PictureBuffer (the closing
// picture) and blown up and softened into the TitleBackground (the title
// picture).
#pragma once

#include <array>
#include <cstdint>

#include "gfx/frame_buffer.h"

constexpr int PictureWorkBytes = 20480;

// A stream of records: a run (count 1..255, value) or a literal (0, count
// 1..255, count values). It unpacks row by row to height x width values.
struct PackedPicture {
    const uint8_t* stream = nullptr;
    uint16_t length = 0;  // bytes in stream
    uint16_t height = 0;
    uint16_t width = 0;
};

// The built-in picture.
extern const PackedPicture ShowPicture;

// Both 640 x 400, pitch 640, like the FrameBuffer.
extern FrameBufferImage PictureBuffer;
extern FrameBufferImage TitleBackground;

// How an unpack ended: where the reader and the writer stopped.
struct UnpackResult {
    uint16_t readPosition = 0;
    uint16_t writePosition = 0;
    bool complete = false;  // the stream was consumed exactly and filled height x width values
};

// Decodes the records into the work area until the stream is consumed. A
// record that runs past the stream's end or the work area's end stops the
// decoding there, with what was written kept.
UnpackResult unpackPictureStream(const PackedPicture& picture, std::array<uint8_t, PictureWorkBytes>& work);
// Unpacks the picture and writes it centred on column 160 from row 0 of
// target (640-byte pitch), each value times 3 modulo 256.
UnpackResult drawPackedPicture(const PackedPicture& picture, FrameBufferImage& target);
void drawPackedPicture(FrameBufferImage& target);  // the built-in picture
// Pixel doubling of the PictureBuffer into the TitleBackground, then one
// softening pass in place.
void buildTitleBackground(const FrameBufferImage& picture, FrameBufferImage& background);
void buildTitleBackground();
// Start-up and tests: both buffers back to zero.
void resetPictureBuffers();

// PNG files of frames: 8-bit RGB and greyscale pictures written with libpng,
// and a reader for comparing against reference pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/picture/dac_colours.h"

namespace app {

enum class PngFormat { Grey = 1, Rgb = 3 };

struct PngImage {
    int width = 0;
    int height = 0;
    PngFormat format = PngFormat::Rgb;
    std::vector<uint8_t> pixels;  // rows top to bottom, width * channels bytes each
};

inline int pngChannels(PngFormat format) { return int(format); }

// Writes the picture at `path`. Rows are `width * channels` bytes, top row
// first. The file appears complete or not at all: it is written under a
// temporary name beside `path` and renamed. On failure `error` holds one line
// naming the file and the cause.
bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, PngFormat format,
              std::string& error);
bool writePng(const std::string& path, const PngImage& image, std::string& error);
// Where the picture goes. FollowLinks: as any output (a link's target is
// replaced, a FIFO or device written in place). ReplaceEntry: the name
// itself is replaced, whatever it holds now, for pictures in a folder of
// the program's own, whose entries it does not trust (a link to a file
// elsewhere, a FIFO that would block).
enum class PngPlace { FollowLinks, ReplaceEntry };
bool writePng(const std::string& path, PngPlace place, const uint8_t* pixels, int width, int height, PngFormat format,
              std::string& error);
// A 640 x 400 indexed frame through the DAC, as an RGB picture.
bool writeFramePng(const std::string& path, const uint8_t* pixels, const uint8_t* dac, std::string& error);

// Reads a PNG of any colour type, converted to 8-bit greyscale when it has
// no colour and to 8-bit RGB otherwise (alpha is composed over black).
bool readPng(const std::string& path, PngImage& image, std::string& error);

}  // namespace app

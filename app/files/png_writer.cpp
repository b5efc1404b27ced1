/*
 * Pictures are encoded in memory by libpng's simplified interface, and only a complete encoding is
 * handed to an OutputFile, so a failed encoding leaves the destination unopened. The writing
 * overloads converge on the one taking a PngPlace, which checks the size, encodes, opens, writes
 * and commits. Reading parses the header first, checks the pixel count, then decodes into a
 * PngImage. Calls share no state.
 */
#include "app/files/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/files/output_file.h"

namespace app {
namespace {

// 67,108,864 pixels: 8192 x 8192 just passes, and the decoded RGB buffer stays within 192 MiB.
constexpr uint64_t MaxReadPixels = 1u << 26;

std::string errnoText(int code) { return std::strerror(code); }

}  // namespace

bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, PngFormat format,
              std::string& error) {
    return writePng(path, PngPlace::FollowLinks, pixels, width, height, format, error);
}

bool writePng(const std::string& path, PngPlace place, const uint8_t* pixels, int width, int height, PngFormat format,
              std::string& error) {
    // Tested before the casts to unsigned, where -1 would become a huge width. The upper limit
    // also keeps the stride small: at most 65535 * 3 = 196605.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        error = "cannot write " + path + ": bad picture size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = format == PngFormat::Grey ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
    // Frames are large flat areas: the fast filter choice compresses them
    // almost as well in a fraction of the time.
    image.flags = PNG_IMAGE_FLAG_FAST;
    const png_int_32 stride = png_int_32(width * pngChannels(format));
    // Compressed into memory first (never larger than this bound), then
    // written through the output file, whose every write is checked.
    std::vector<uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(image));
    // On entry this is the room in the buffer, on return the bytes produced; the write below must
    // use it, not encoded.size().
    png_alloc_size_t size = encoded.size();
    const bool encodedOk = png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels, stride, nullptr) != 0;
    const std::string libpngMessage = image.message;
    png_image_free(&image);
    if (!encodedOk) {
        error = "cannot write " + path + ": " + libpngMessage;
        return false;
    }
    OutputFile file;
    if (place == PngPlace::ReplaceEntry ? !file.open(entryTarget(path), error)
                                        : !file.open(path, OutputAccess::Stream, error))
        return false;
    // The result can be ignored: the output keeps its first failure and commit reports it.
    file.write(encoded.data(), size);
    return file.commit(error);
}

bool writePng(const std::string& path, const PngImage& image, std::string& error) {
    const size_t expected = size_t(image.width) * size_t(image.height) * size_t(pngChannels(image.format));
    // The pointer overload has no length to check, so the match must be exact here: 640 x 400 in
    // RGB needs 768000 bytes.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != expected) {
        error = "cannot write " + path + ": picture data does not match its size";
        return false;
    }
    return writePng(path, image.pixels.data(), image.width, image.height, image.format, error);
}

bool writeFramePng(const std::string& path, const uint8_t* pixels, const uint8_t* dac, std::string& error) {
    std::vector<uint8_t> rgb(size_t(FramePixels) * 3);
    frameToRgb(pixels, dac, rgb.data());
    return writePng(path, rgb.data(), FrameWidth, FrameHeight, PngFormat::Rgb, error);
}

bool readPng(const std::string& path, PngImage& result, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = "cannot read " + path + ": " + errnoText(errno);
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // Reads only the header, so the size can be judged before any pixel memory is allocated.
    bool ok = png_image_begin_read_from_stdio(&image, file) != 0;
    // A reference picture is at most a few frames large; refuse sizes that
    // would only exhaust memory.
    if (ok && uint64_t(image.width) * image.height > MaxReadPixels) {
        ok = false;
        std::snprintf(image.message, sizeof image.message, "picture too large (%ux%u)", image.width, image.height);
    }
    if (ok) {
        const bool colour = (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
        // Requesting a format makes libpng convert to it. It must be set before PNG_IMAGE_SIZE,
        // which computes the buffer from it.
        image.format = colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
        result.width = int(image.width);
        result.height = int(image.height);
        result.format = colour ? PngFormat::Rgb : PngFormat::Grey;
        result.pixels.assign(PNG_IMAGE_SIZE(image), 0);
        png_color black{0, 0, 0};
        // The stride of 0 means rows packed without padding, as PngImage lays them out.
        ok = png_image_finish_read(&image, &black, result.pixels.data(), 0, nullptr) != 0;
    }
    if (!ok) {
        error = "cannot read " + path + ": " + image.message;
        // Decoding may have filled part of the result, so it is emptied. When the file cannot be
        // opened at all, the caller's picture is left untouched.
        result = PngImage{};
    }
    png_image_free(&image);
    std::fclose(file);
    return ok;
}

}  // namespace app

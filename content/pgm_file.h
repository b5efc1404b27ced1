// Reads a binary greyscale PGM (P5, maxval below 256) for the asset packers.
// Every fault is reported as one line naming the file.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Once readPgm has returned true, pixels holds exactly width * height bytes, none above maxval,
// and pixel (x, y) is pixels[y * width + x].
struct PgmImage {
    int width = 0;
    int height = 0;
    int maxval = 0;
    std::vector<uint8_t> pixels;  // row-major
};

// Loads the whole file first, then walks one position through the header, so that the raster size
// can be checked against the bytes left over. When it returns false, error is set and image may
// already be partly filled.
inline bool readPgm(const std::string& path, PgmImage& image, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        error = path + ": cannot open";
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(file);

    size_t pos = 0;
    auto skipSpaceAndComments = [&] {
        while (pos < bytes.size()) {
            if (bytes[pos] == '#') {
                while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
            } else if (std::isspace(bytes[pos])) {
                ++pos;
            } else {
                break;
            }
        }
    };
    // The limit is tested after each digit, so v never passes 1000009 and cannot overflow; 100000
    // itself is accepted. On failure value keeps its old content.
    auto readNumber = [&](int& value) {
        skipSpaceAndComments();
        if (pos >= bytes.size() || !std::isdigit(bytes[pos])) return false;
        long v = 0;
        while (pos < bytes.size() && std::isdigit(bytes[pos])) {
            v = v * 10 + (bytes[pos++] - '0');
            if (v > 100000) return false;
        }
        value = int(v);
        return true;
    };
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5') {
        error = path + ": not a binary PGM (P5)";
        return false;
    }
    pos = 2;
    if (!readNumber(image.width) || !readNumber(image.height) || !readNumber(image.maxval)) {
        error = path + ": malformed PGM header";
        return false;
    }
    if (image.maxval < 1 || image.maxval > 255) {
        error = path + ": maxval must be 1..255";
        return false;
    }
    // Exactly one whitespace byte may be taken here. Skipping freely, as between the numbers,
    // would swallow raster bytes that happen to equal a space or '#'.
    if (pos >= bytes.size() || !std::isspace(bytes[pos])) {
        error = path + ": malformed PGM header";
        return false;
    }
    ++pos;  // the single whitespace byte before the raster
    // Multiplied as size_t because 100000 * 100000 does not fit in an int.
    size_t count = size_t(image.width) * image.height;
    // Trailing bytes are rejected just like missing ones.
    if (bytes.size() - pos != count) {
        error =
            path + ": raster holds " + std::to_string(bytes.size() - pos) + " bytes, expected " + std::to_string(count);
        return false;
    }
    image.pixels.assign(bytes.begin() + long(pos), bytes.end());
    for (size_t i = 0; i < count; ++i) {
        if (image.pixels[i] > image.maxval) {
            error = path + ": pixel " + std::to_string(i) + " exceeds maxval";
            return false;
        }
    }
    return true;
}

// Writes bytes as a C++ initialiser list, 20 a line.
inline void writeByteList(FILE* out, const std::vector<uint8_t>& bytes) {
    // The last value gets a comma too, which a C++ initialiser list allows.
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(out, "%s%u,", i % 20 == 0 ? "\n    " : " ", unsigned(bytes[i]));
    }
    std::fprintf(out, "\n");
}

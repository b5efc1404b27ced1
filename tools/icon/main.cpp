// Renders the desktop icon: the show's white king, its faceted mesh as the
// show draws it, standing on a patch of chessboard under a spotlight, in the
// show's ivory tones on a black rounded tile. Each size is rendered on its
// own (not scaled from a larger one) with 8 x 8 samples per pixel, and the
// smaller sizes frame the king more tightly so that it still reads at 16
// pixels. Writes RGBA PNGs named zarve-SIZE.png.
//
// Usage: gen-icon KING.obj OUTPUT_DIR

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vec3.h"

namespace {

// A triangle of the scene in world space with its flat colour (linear RGB).
struct Face {
    std::array<Vec, 3> corner;
    Vec colour;
};

constexpr int SamplesPerSide = 8;
constexpr double FootZ = -300;  // the meshes stand on z = -300
constexpr double Square = 380;  // a board square, a little wider than a foot
constexpr double NearDepth = 10;
const std::array<int, 8> Sizes = {16, 22, 24, 32, 48, 64, 128, 256};

// The show's two tones: ivory pieces and light squares, and the dark squares,
// as linear light.
const Vec Ivory = {0.86, 0.80, 0.58};
const Vec DarkSquare = {0.035, 0.031, 0.021};

bool readMesh(const std::string& path, std::vector<Vec>& vertices, std::vector<std::array<int, 3>>& triangles) {
    std::ifstream in(path);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "v") {
            Vec v;
            fields >> v.x >> v.y >> v.z;
            vertices.push_back(v);
        } else if (kind == "f") {
            std::array<int, 3> t{};
            fields >> t[0] >> t[1] >> t[2];
            for (int& index : t) {
                if (index < 1 || index > int(vertices.size())) return false;
                --index;
            }
            triangles.push_back(t);
        }
    }
    return !triangles.empty();
}

// The king lit by a key light from the front left and a rim from behind;
// the board lit by a spotlight centred on the king, falling off to black.
const Vec KeyLight = normalize({-0.55, -0.75, 0.65});
const Vec RimLight = normalize({0.6, 0.9, 0.35});

Vec shadeKing(Vec normal) {
    const double key = std::max(0.0, dot(normal, KeyLight));
    const double rim = std::pow(std::max(0.0, dot(normal, RimLight)), 3.0);
    const double light = 0.12 + 0.88 * key + 0.45 * rim;
    return Ivory * light;
}

Vec shadeBoard(Vec centre, bool dark) {
    const double distance = std::sqrt(centre.x * centre.x + centre.y * centre.y) / (2.2 * Square);
    const double spot = std::max(0.0, 1.0 - distance * distance);
    return (dark ? DarkSquare : Ivory * 0.55) * spot;
}

std::vector<Face> buildScene(const std::vector<Vec>& vertices, const std::vector<std::array<int, 3>>& triangles) {
    std::vector<Face> faces;
    for (const auto& t : triangles) {
        Face face{{vertices[t[0]], vertices[t[1]], vertices[t[2]]}, {}};
        const Vec normal = normalize(cross(face.corner[1] - face.corner[0], face.corner[2] - face.corner[0]));
        face.colour = shadeKing(normal);
        faces.push_back(face);
    }
    // Six by six squares with the king on a dark one near the middle, where
    // the ivory stands out best.
    for (int row = -3; row < 3; ++row) {
        for (int column = -3; column < 3; ++column) {
            const double x0 = (column - 0.5) * Square, y0 = (row - 0.5) * Square;
            const Vec a{x0, y0, FootZ}, b{x0 + Square, y0, FootZ}, c{x0 + Square, y0 + Square, FootZ},
                d{x0, y0 + Square, FootZ};
            const bool dark = (row + column) % 2 == 0;
            const Vec colour = shadeBoard({x0 + Square / 2, y0 + Square / 2, FootZ}, dark);
            faces.push_back({{a, b, c}, colour});
            faces.push_back({{a, c, d}, colour});
        }
    }
    return faces;
}

// A camera looking at the king from the front, a little above; `tightness`
// from 0 (the whole patch of board) to 1 (the king alone) sets how close.
struct Camera {
    Vec eye, forward, right, up;
    double focal = 1;
};

Camera cameraFor(int size) {
    const double tightness = std::clamp((64.0 - size) / 48.0, 0.0, 1.0);
    const Vec target{0, 0, -50 + 20 * tightness};
    const double distance = 1000 - 150 * tightness;
    Camera camera;
    camera.eye = target + normalize({0.3, -1.0, 0.42}) * distance;
    camera.forward = normalize(target - camera.eye);
    camera.right = normalize(cross(camera.forward, {0, 0, 1}));
    camera.up = cross(camera.right, camera.forward);
    camera.focal = 2.3 + 0.5 * tightness;  // the image's half-width at unit depth is 1 / focal
    return camera;
}

// Projects to sample coordinates (x right, y down) with depth along the view.
Vec project(const Camera& camera, Vec point, int side) {
    const Vec d = point - camera.eye;
    const double depth = dot(d, camera.forward);
    const double half = side / 2.0;
    return {half + half * camera.focal * dot(d, camera.right) / depth,
            half - half * camera.focal * dot(d, camera.up) / depth, depth};
}

// Whether a sample lies on the rounded tile.
bool insideTile(double x, double y, int side) {
    const double radius = side * 0.2;
    const double cx = std::clamp(x, radius, side - radius), cy = std::clamp(y, radius, side - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Draws the faces into the sample buffers with a depth test.
void rasterise(const std::vector<Face>& faces, const Camera& camera, int side, std::vector<Vec>& colour,
               std::vector<double>& depth) {
    for (const Face& face : faces) {
        std::array<Vec, 3> p;
        for (int i = 0; i < 3; ++i) p[i] = project(camera, face.corner[i], side);
        // Squares reaching behind the camera lie outside the picture.
        if (std::min({p[0].z, p[1].z, p[2].z}) < NearDepth) continue;
        const double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
        if (std::abs(area) < 1e-12) continue;
        const int x0 = std::max(0, int(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
        const int x1 = std::min(side - 1, int(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
        const int y0 = std::max(0, int(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
        const int y1 = std::min(side - 1, int(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const double sx = x + 0.5, sy = y + 0.5;
                const double w0 = ((p[1].x - sx) * (p[2].y - sy) - (p[2].x - sx) * (p[1].y - sy)) / area;
                const double w1 = ((p[2].x - sx) * (p[0].y - sy) - (p[0].x - sx) * (p[2].y - sy)) / area;
                const double w2 = 1 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                // Depth interpolated as 1/z, which is linear on the screen.
                const double z = 1 / (w0 / p[0].z + w1 / p[1].z + w2 / p[2].z);
                const size_t at = size_t(y) * side + x;
                if (z >= depth[at]) continue;
                depth[at] = z;
                colour[at] = face.colour;
            }
        }
    }
}

uint8_t toSrgb(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    const double s = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return uint8_t(std::lround(s * 255));
}

// One icon: the scene at 8 x 8 samples a pixel, averaged in linear light
// over the tile, with the tile's coverage as alpha.
std::vector<uint8_t> renderIcon(const std::vector<Face>& faces, int size) {
    const int side = size * SamplesPerSide;
    const Vec background{0.004, 0.004, 0.003};
    std::vector<Vec> colour(size_t(side) * side, background);
    std::vector<double> depth(size_t(side) * side, 1e30);
    rasterise(faces, cameraFor(size), side, colour, depth);
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            Vec sum;
            int covered = 0;
            for (int sy = 0; sy < SamplesPerSide; ++sy) {
                for (int sx = 0; sx < SamplesPerSide; ++sx) {
                    const int px = x * SamplesPerSide + sx, py = y * SamplesPerSide + sy;
                    if (!insideTile(px + 0.5, py + 0.5, side)) continue;
                    sum = sum + colour[size_t(py) * side + px];
                    ++covered;
                }
            }
            uint8_t* out = &rgba[(size_t(y) * size + x) * 4];
            if (covered > 0) sum = sum * (1.0 / covered);
            out[0] = toSrgb(sum.x), out[1] = toSrgb(sum.y), out[2] = toSrgb(sum.z);
            out[3] = uint8_t(std::lround(255.0 * covered / (SamplesPerSide * SamplesPerSide)));
        }
    }
    return rgba;
}

bool writePng(const std::string& path, const std::vector<uint8_t>& rgba, int size) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(size);
    image.height = png_uint_32(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "gen-icon: cannot write %s: %s\n", path.c_str(), image.message);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gen-icon KING.obj OUTPUT_DIR\n");
        return 2;
    }
    std::vector<Vec> vertices;
    std::vector<std::array<int, 3>> triangles;
    if (!readMesh(argv[1], vertices, triangles)) {
        std::fprintf(stderr, "gen-icon: %s is no readable mesh\n", argv[1]);
        return 1;
    }
    const std::vector<Face> faces = buildScene(vertices, triangles);
    for (int size : Sizes) {
        const std::string path = std::string(argv[2]) + "/zarve-" + std::to_string(size) + ".png";
        if (!writePng(path, renderIcon(faces, size), size)) return 1;
    }
    return 0;
}

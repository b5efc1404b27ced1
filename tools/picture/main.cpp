// Renders the show's small picture: a white king standing on a receding
// chessboard under a hard spotlight, the black king fallen at its feet, the
// room beyond in darkness. A small ray marcher of its own: the pieces are
// turned profiles (distance fields), the board a glossy plane of squares that
// mirrors them; soft shadows, a little ambient occlusion, a rim light from
// behind. Writes a 160 x 90 PGM with 64 levels (maxval 63).
//
// Usage: gen-picture OUT.pgm [WIDTH HEIGHT]
// A larger size renders the same view for inspection; the asset is 160 x 90.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/vec3.h"

namespace {

struct Vec2 {
    double x = 0, y = 0;
};

// The king's turned profile: (radius, height) from the foot up, in board
// units where a square is 5 wide.
const std::vector<Vec2> KingProfile = {
    {0, 0},      {2.15, 0},    {2.2, 0.3},  {2.0, 0.55}, {2.05, 0.8}, {1.75, 1.05}, {1.45, 1.25}, {1.5, 1.5},
    {1.2, 1.7},  {1.02, 2.3},  {0.88, 3.4}, {0.78, 4.6}, {0.76, 5.2}, {1.32, 5.42}, {1.34, 5.68}, {0.92, 5.86},
    {0.96, 6.1}, {1.22, 6.75}, {1.42, 7.3}, {1.36, 7.5}, {1.0, 7.62}, {0.5, 7.8},   {0, 7.86},
};

// Rounds the profile's corners by cutting them three times (Chaikin); the
// two points on the axis stay where they are.
std::vector<Vec2> smoothed(const std::vector<Vec2>& profile) {
    std::vector<Vec2> points = profile;
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<Vec2> next = {points.front()};
        for (size_t i = 0; i + 1 < points.size(); ++i) {
            Vec2 a = points[i], b = points[i + 1];
            next.push_back({0.75 * a.x + 0.25 * b.x, 0.75 * a.y + 0.25 * b.y});
            next.push_back({0.25 * a.x + 0.75 * b.x, 0.25 * a.y + 0.75 * b.y});
        }
        next.push_back(points.back());
        points = next;
    }
    return points;
}

// Exact signed distance to a closed polygon (negative inside).
double polygonDistance(const std::vector<Vec2>& poly, Vec2 p) {
    double d = 1e30;
    bool inside = false;
    size_t n = poly.size();
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        Vec2 a = poly[j], b = poly[i];
        Vec2 e{b.x - a.x, b.y - a.y}, w{p.x - a.x, p.y - a.y};
        double t = std::clamp((w.x * e.x + w.y * e.y) / (e.x * e.x + e.y * e.y), 0.0, 1.0);
        double dx = w.x - e.x * t, dy = w.y - e.y * t;
        d = std::min(d, dx * dx + dy * dy);
        if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * e.x / e.y) inside = !inside;
    }
    return inside ? -std::sqrt(d) : std::sqrt(d);
}

std::vector<Vec2> SmoothKing;

double boxDistance(Vec p, Vec half) {
    Vec q{std::abs(p.x) - half.x, std::abs(p.y) - half.y, std::abs(p.z) - half.z};
    Vec outside{std::max(q.x, 0.0), std::max(q.y, 0.0), std::max(q.z, 0.0)};
    return length(outside) + std::min(std::max(q.x, std::max(q.y, q.z)), 0.0);
}

// The king in its own frame: foot at the origin, axis along +y.
double kingDistance(Vec p) {
    double radius = std::sqrt(p.x * p.x + p.z * p.z);
    double body = polygonDistance(SmoothKing, {radius, p.y});
    double upright = boxDistance(p - Vec{0, 8.55, 0}, {0.2, 0.8, 0.2});
    double bar = boxDistance(p - Vec{0, 8.75, 0}, {0.62, 0.19, 0.2});
    return std::min(body, std::min(upright, bar)) - 0.02;
}

// A piece placed in the world: p_local = rows of the frame applied to (p - origin).
struct Placement {
    Vec origin;
    Vec axisX, axisY, axisZ;
};

Vec toLocal(const Placement& placement, Vec p) {
    Vec d = p - placement.origin;
    return {dot(d, placement.axisX), dot(d, placement.axisY), dot(d, placement.axisZ)};
}

Placement standing(Vec origin, double yawDegrees) {
    double a = yawDegrees * M_PI / 180;
    return {origin, {std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}};
}

// Lying on its side: the axis points along the board at the given heading,
// sloping down from the wide foot to the narrower crown.
Placement fallen(Vec foot, double headingDegrees, double slopeDegrees) {
    double h = headingDegrees * M_PI / 180, s = slopeDegrees * M_PI / 180;
    Vec axis{std::cos(h) * std::cos(s), -std::sin(s), std::sin(h) * std::cos(s)};
    Vec side = normalize(cross(axis, Vec{0, 1, 0}));
    Vec up = cross(side, axis);
    return {foot, side, axis, up};
}

const Placement WhiteKing = standing({2.5, 0, 2.5}, 20);
const Placement BlackKing = fallen({-13.5, 2.18, 8.0}, -22, 6.6);

enum class Material { None, White, Black };

double sceneDistance(Vec p, Material& material) {
    double white = kingDistance(toLocal(WhiteKing, p));
    double black = kingDistance(toLocal(BlackKing, p));
    material = white < black ? Material::White : Material::Black;
    return std::min(white, black);
}

double sceneDistance(Vec p) {
    Material m;
    return sceneDistance(p, m);
}

Vec sceneNormal(Vec p) {
    const double e = 0.002;
    return normalize({sceneDistance(p + Vec{e, 0, 0}) - sceneDistance(p - Vec{e, 0, 0}),
                      sceneDistance(p + Vec{0, e, 0}) - sceneDistance(p - Vec{0, e, 0}),
                      sceneDistance(p + Vec{0, 0, e}) - sceneDistance(p - Vec{0, 0, e})});
}

// Marches the pieces; true with the hit distance when one is struck before maxT.
bool marchPieces(Vec origin, Vec dir, double maxT, double& t, Material& material) {
    t = 0.01;
    for (int i = 0; i < 200 && t < maxT; ++i) {
        double d = sceneDistance(origin + dir * t, material);
        if (d < 0.0015 * t) return true;
        t += d * 0.9;
    }
    return false;
}

// The board: its top at y = 0, 8 x 8 squares of 5 units, turned by 20
// degrees with the white king's square at the centre; beyond it a dark frame.
constexpr double Square = 5.0;
constexpr double BoardHalf = 4 * Square;
constexpr double FrameWidth = 2.2;
constexpr double BoardYaw = 20 * M_PI / 180;

// 0 outside, 1 frame, 2 light square, 3 dark square.
int boardCell(Vec p) {
    double c = std::cos(BoardYaw), s = std::sin(BoardYaw);
    double u = c * p.x + s * p.z, v = -s * p.x + c * p.z;
    if (std::abs(u) > BoardHalf + FrameWidth || std::abs(v) > BoardHalf + FrameWidth) return 0;
    if (std::abs(u) > BoardHalf || std::abs(v) > BoardHalf) return 1;
    int i = int(std::floor(u / Square)) + int(std::floor(v / Square));
    return (i & 1) ? 3 : 2;
}

// The spotlight and the rim light.
const Vec SpotPosition{-30, 46, -22};
const Vec SpotTarget{-0.5, 2.0, 2.5};
const Vec RimPosition{18, 14, 40};

double softShadow(Vec p, Vec toLight, double maxT) {
    double shade = 1.0, t = 0.05;
    for (int i = 0; i < 90 && t < maxT; ++i) {
        double d = sceneDistance(p + toLight * t);
        if (d < 0.0005) return 0.0;
        shade = std::min(shade, 14.0 * d / t);
        t += std::clamp(d, 0.02, 0.6);
    }
    return std::clamp(shade, 0.0, 1.0);
}

double ambientOcclusion(Vec p, Vec n) {
    double occlusion = 0, weight = 1;
    for (int i = 1; i <= 5; ++i) {
        double h = 0.12 * i;
        occlusion += (h - sceneDistance(p + n * h)) * weight;
        weight *= 0.6;
    }
    return std::clamp(1.0 - 1.6 * occlusion, 0.0, 1.0);
}

// The spot's cone: full inside 4 degrees of its axis, gone at 13.
double spotCone(Vec p) {
    Vec axis = normalize(SpotTarget - SpotPosition);
    double cosine = dot(normalize(p - SpotPosition), axis);
    double inner = std::cos(4 * M_PI / 180), outer = std::cos(13 * M_PI / 180);
    double x = std::clamp((cosine - outer) / (inner - outer), 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

double shadePiece(Vec p, Vec view, Material material) {
    Vec n = sceneNormal(p);
    Vec toSpot = normalize(SpotPosition - p);
    Vec toRim = normalize(RimPosition - p);
    bool white = material == Material::White;
    double albedo = white ? 0.82 : 0.07;
    double gloss = white ? 0.35 : 0.9;
    double shininess = white ? 40 : 90;
    double spot = spotCone(p) * softShadow(p + n * 0.01, toSpot, 80);
    double diffuse = std::max(0.0, dot(n, toSpot));
    Vec half = normalize(toSpot - view);
    double specular = std::pow(std::max(0.0, dot(n, half)), shininess) * gloss;
    double rim = std::pow(1.0 - std::max(0.0, dot(n, view * -1)), 3.0) * std::max(0.0, dot(n, toRim));
    double ao = ambientOcclusion(p, n);
    double light = 2.3 * spot * (albedo * diffuse + specular);
    light += 0.5 * rim * (white ? 1.0 : 0.8);
    light += 0.03 * albedo * ao;
    // Bounce from the lit board below.
    light += 0.1 * albedo * std::max(0.0, -n.y) * ao;
    return light;
}

double trace(Vec origin, Vec dir) {
    double tPiece;
    Material material;
    bool hitPiece = marchPieces(origin, dir, 200, tPiece, material);
    double tBoard = dir.y < 0 ? -origin.y / dir.y : 1e30;
    if (hitPiece && tPiece < tBoard) return shadePiece(origin + dir * tPiece, dir, material);
    if (tBoard > 1e29) return 0;
    Vec p = origin + dir * tBoard;
    int cell = boardCell(p);
    if (cell == 0) return 0;
    double albedo = cell == 2 ? 0.62 : cell == 3 ? 0.1 : 0.05;
    Vec n{0, 1, 0};
    Vec toSpot = normalize(SpotPosition - p);
    double spot = spotCone(p) * softShadow(p + n * 0.01, toSpot, 80);
    double light = 2.3 * spot * albedo * std::max(0.0, dot(n, toSpot));
    Vec half = normalize(toSpot - dir);
    light += 2.3 * spot * 0.12 * std::pow(std::max(0.0, dot(n, half)), 60);
    light *= 0.55 + 0.45 * ambientOcclusion(p, n);
    // The polished board mirrors the pieces, more so at grazing angles.
    Vec mirror{dir.x, -dir.y, dir.z};
    double fresnel = 0.06 + 0.5 * std::pow(1.0 - std::abs(dir.y), 5.0);
    double tMirror;
    Material mirrored;
    if (marchPieces(p + n * 0.01, mirror, 120, tMirror, mirrored))
        light += fresnel * (cell == 3 ? 1.6 : 0.8) * shadePiece(p + n * 0.01 + mirror * tMirror, mirror, mirrored);
    return light;
}

// 0 at the frame's edge, rising smoothly to 1 at the given distance from it.
double edgeFade(double distance, double width) {
    double x = std::clamp(distance / width, 0.0, 1.0);
    return x * x * (3 - 2 * x);
}

// Filmic shoulder, then the display's gamma.
double toneMap(double linear) {
    double x = std::max(0.0, linear);
    double mapped = x * (1 + x / 4.0) / (1 + x);
    return std::pow(std::clamp(mapped, 0.0, 1.0), 1 / 2.2);
}

}  // namespace

int main(int argc, char** argv) {
    int width = 160, height = 90;
    if (argc == 4) {
        width = std::atoi(argv[2]);
        height = std::atoi(argv[3]);
        if (width < 16 || height < 9 || width > 4000 || height > 4000) {
            std::fprintf(stderr, "gen-picture: size must be 16x9 to 4000x4000\n");
            return 2;
        }
    } else if (argc != 2) {
        std::fprintf(stderr, "usage: gen-picture OUT.pgm [WIDTH HEIGHT]\n");
        return 2;
    }
    const Vec eye{-1.5, 7.5, -27};
    const Vec target{0.8, 4.2, 1.0};
    Vec forward = normalize(target - eye);
    Vec right = normalize(cross(Vec{0, 1, 0}, forward));
    Vec up = cross(forward, right);
    const double halfWidth = std::tan(21 * M_PI / 180);  // 42 degrees across
    const int samples = 4;

    SmoothKing = smoothed(KingProfile);
    std::vector<uint8_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    double u = ((x + (sx + 0.5) / samples) / width * 2 - 1) * halfWidth;
                    double v = (1 - (y + (sy + 0.5) / samples) / height * 2) * halfWidth * height / width;
                    Vec dir = normalize(forward + right * u + up * v);
                    // The lens darkens towards the frame, down to black at its
                    // edges, so the picture has no hard border wherever it is
                    // laid over the scene.
                    double fx = (x + (sx + 0.5) / samples) / width, fy = (y + (sy + 0.5) / samples) / height;
                    double vignette = std::pow(16 * fx * (1 - fx) * fy * (1 - fy), 0.3) * edgeFade(fx, 0.12) *
                                      edgeFade(1 - fx, 0.12) * edgeFade(fy, 0.1) * edgeFade(1 - fy, 0.18);
                    sum += toneMap(trace(eye, dir) * vignette);
                }
            }
            double value = sum / (samples * samples);
            pixels[size_t(y) * width + x] = uint8_t(std::clamp(int(std::lround(value * 63)), 0, 63));
        }
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::fprintf(stderr, "gen-picture: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(file, "P5\n%d %d\n63\n", width, height);
    bool ok = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    if (std::fclose(file) != 0 || !ok) {
        std::fprintf(stderr, "gen-picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}

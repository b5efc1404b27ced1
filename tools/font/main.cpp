// Draws the caption font and writes it as a 650 x 30 greyscale PGM with 16
// levels: 36 glyphs side by side, each inside its columns of the glyph offset
// table. The design is a heavy monoline slab face in the manner of a
// typewriter: stems drawn with a broad elliptical pen (vertical strokes
// thicker than horizontal ones), slab serifs, superelliptic bowls. Every
// pixel is the coverage of 12 x 12 samples.
//
// Usage: gen-font OUT.pgm [SAMPLE.pgm]
// SAMPLE, when given, receives the show's caption lines set in the font.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gfx/font.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Vertical metrics in pixels from the top of the strip.
constexpr double Ascender = 2.6;
// Digits reach from here to Baseline, 18.4 pixels. rotated() relies on that span as well, so
// moving this line also moves the 9.
constexpr double DigitTop = 4.2;
constexpr double XHeight = 10.0;
constexpr double Baseline = 22.6;
constexpr double Descender = 28.6;
// Round strokes pass their metric line by this much, so that bowls look as tall as flat-topped
// letters.
constexpr double Overshoot = 0.4;

// The pen: half its width across vertical strokes and across horizontal ones.
constexpr double PenX = 1.62;
// insidePath() stretches y by PenX / PenY, here 1.62 / 1.25 = 1.296, so both values must stay
// above zero.
constexpr double PenY = 1.25;
constexpr double SerifHeight = 2.1;
constexpr double Side = 0.85;  // side bearing inside the glyph's box

// Each pixel takes 144 samples, and every one of them may walk all segments of a glyph, so the
// running time grows with the square of this value.
constexpr int Samples = 12;

struct Point {
    double x = 0, y = 0;
};

// Corners must be ordered, x0 < x1 and y0 < y1. inside() finds no sample in a rectangle whose
// corners are swapped.
struct Rect {
    double x0, y0, x1, y1;
};

// The points are the centre line of a stroke, and insidePath() gives it its thickness. Setting
// closed only turns off the square cutting of the ends and adds no segment, so a closed path must
// repeat its first point at the end, as the full circle from ring() does.
struct Path {
    std::vector<Point> points;
    double weight = 1.0;  // scales the pen
    bool closed = false;
};

// The shape is the union of all parts. Overlaps do no harm, because a sample counts once however
// many parts cover it, so strokes may run into stems and serifs to hide their ends.
struct Glyph {
    std::vector<Rect> rects;
    std::vector<Path> paths;
};

// Superelliptic arc from angle a0 to a1 (degrees, counter-clockwise as seen,
// 0 = right, 90 = up) around (cx, cy) with radii rx, ry.
std::vector<Point> arc(double cx, double cy, double rx, double ry, double a0, double a1, double exponent = 2.6) {
    std::vector<Point> points;
    // One segment covers about two degrees, with eight as the minimum. A full ring gets 180
    // segments and the sweep from 172 to 0 gets 86. The absolute value allows a1 below a0, which
    // runs the arc clockwise.
    int steps = std::max(8, int(std::abs(a1 - a0) / 2));
    for (int i = 0; i <= steps; ++i) {
        double a = (a0 + (a1 - a0) * i / steps) * Pi / 180;
        double c = std::cos(a), s = std::sin(a);
        // An exponent of 2 gives a plain ellipse, and larger ones push the curve towards the
        // corners of its box. With 2.6 the power is 0.769, so at 45 degrees the factor is 0.766
        // instead of 0.707. Angles other than multiples of 90 are therefore not true directions
        // from the centre.
        double e = 2 / exponent;
        // The power is taken of the absolute value and the sign put back afterwards, since a
        // negative base with a fractional power gives NaN.
        double px = std::copysign(std::pow(std::abs(c), e), c);
        double py = std::copysign(std::pow(std::abs(s), e), s);
        // Subtracting the vertical part makes 90 degrees point up although y grows downwards.
        points.push_back({cx + rx * px, cy - ry * py});
    }
    return points;
}

void append(std::vector<Point>& to, const std::vector<Point>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Collects one glyph in box coordinates: x runs from 0 to W, y is measured from the top of the
// strip. W has no default and must be set before a design runs, as L(), R() and mid() are derived
// from it or used beside it.
struct Builder {
    Glyph glyph;
    double W;  // box width
    double L() const { return Side; }
    double R() const { return W - Side; }
    double mid() const { return W / 2; }

    void rect(double x0, double y0, double x1, double y1) { glyph.rects.push_back({x0, y0, x1, y1}); }
    // The x given is the axis of the stem, which is 3.24 pixels wide. Using the same x as the end
    // of an arc makes curve and stem line up.
    void stem(double x, double y0, double y1) { rect(x - PenX, y0, x + PenX, y1); }
    // The top serif hangs below its line while the foot serif stands on its line, so both stay
    // within the height of the letter.
    void topSerif(double x0, double x1, double y) { rect(x0, y, x1, y + SerifHeight); }
    void footSerif(double x0, double x1, double y = Baseline) { rect(x0, y - SerifHeight, x1, y); }
    void path(std::vector<Point> points, double weight = 1.0) {
        glyph.paths.push_back({std::move(points), weight, false});
    }
    // The sweep of 360 degrees returns to its starting point, which closes the outline without an
    // extra segment.
    void ring(double cx, double cy, double rx, double ry, double exponent = 2.6) {
        Path p{arc(cx, cy, rx, ry, 0, 360, exponent), 1.0, true};
        glyph.paths.push_back(std::move(p));
    }
    void line(double x0, double y0, double x1, double y1, double weight = 1.0) { path({{x0, y0}, {x1, y1}}, weight); }
};

// Centre lines of horizontal strokes that touch a metric line from inside.
constexpr double xTop = XHeight + PenY - Overshoot;
// With the present values xTop is 10.85 and xBottom is 21.75. Adding the half pen of 1.25 puts the
// outer edges of a bowl at 9.6 and 23.0, which is 0.4 beyond XHeight and Baseline.
constexpr double xBottom = Baseline - PenY + Overshoot;

using Design = std::function<void(Builder&)>;

// The x-height bowl of b, d, g, p, q: its centre line spans x0..x1.
void bowl(Builder& g, double x0, double x1) {
    // Stems share x0 or x1 with the bowl, so the side of the ring runs inside the stem. The centre
    // is at y = 16.3 with a vertical radius of 5.45.
    g.ring((x0 + x1) / 2, (xTop + xBottom) / 2, (x1 - x0) / 2, (xBottom - xTop) / 2);
}

// Each index must match the glyph's position in GlyphOffsets. Entry 35 stays empty, and calling an
// empty std::function throws, so main() builds that glyph from entry 32 instead.
void designs(std::vector<Design>& d) {
    d.resize(GlyphCount);
    d[0] = [](Builder& g) {  // a
        double xs = g.R() - 3.3;
        g.stem(xs, XHeight + 4.5, Baseline);
        g.footSerif(xs - PenX, g.R());
        double top = xTop;
        std::vector<Point> hook = arc((g.L() + 1.8 + xs) / 2, top + 4.0, (xs - g.L() - 1.8) / 2, 4.0, 155, 0);
        // The arc ends on the stem axis at 14.85 and the stem begins at 14.5. The extra point
        // leads the stroke down into the stem, so its cut end does not show.
        hook.push_back({xs, XHeight + 5.0});
        g.path(hook);
        double by0 = XHeight + 5.7, x0 = g.L() + PenX;
        g.path(arc((x0 + xs) / 2 + 0.3, (by0 + xBottom) / 2, (xs - x0) / 2 + 0.3, (xBottom - by0) / 2, 88, 300));
    };
    d[1] = [](Builder& g) {  // b
        double xs = g.L() + 2.4;
        g.stem(xs, Ascender, Baseline);
        g.topSerif(g.L(), xs + PenX, Ascender);
        g.footSerif(g.L(), xs, Baseline);
        bowl(g, xs, g.R() - PenX);
    };
    d[2] = [](Builder& g) {  // c
        double cx = g.mid() + 0.1, rx = g.mid() - g.L() - PenX + 0.1;
        g.path(arc(cx, (xTop + xBottom) / 2, rx, (xBottom - xTop) / 2, 42, 315));
        // The block on the upper right gives the open end of the curve its heavy terminal.
        g.rect(g.R() - 2.7, XHeight - Overshoot + 0.3, g.R(), XHeight + 4.6);
    };
    d[3] = [](Builder& g) {  // d
        double xs = g.R() - 3.2;
        g.stem(xs, Ascender, Baseline);
        g.topSerif(xs - PenX - 3.0, xs + PenX, Ascender);
        g.footSerif(xs, g.R());
        bowl(g, g.L() + PenX, xs);
    };
    d[4] = [](Builder& g) {  // e
        double cy = (xTop + xBottom) / 2, rx = g.mid() - g.L() - PenX, ry = (xBottom - xTop) / 2;
        double ym = cy - 0.4;
        std::vector<Point> p = {{g.L() + PenX, ym}, {g.R() - PenX, ym}};
        append(p, arc(g.mid(), cy, rx, ry, std::asin((cy - ym) / ry) * 180 / Pi, 318));
        g.path(p);
    };
    d[5] = [](Builder& g) {  // f
        double xs = g.L() + 5.0;
        g.stem(xs, Ascender + 5.0, Baseline);
        // The centre lies one radius right of the stem, so the arc starts on the stem axis. It
        // starts at y = 8.45, below the stem's top at 7.6, and the overlap hides the joint. The
        // outer edge of the curve peaks exactly at Ascender.
        std::vector<Point> hook = arc(xs + 4.6, Ascender + PenY + 4.6, 4.6, 4.6, 180, 38);
        g.path(hook);
        g.rect(g.L() + 0.4, XHeight, g.R() - 2.6, XHeight + 2.4);
        g.footSerif(g.L() + 0.4, xs + PenX + 3.6);
    };
    d[6] = [](Builder& g) {  // g
        double xs = g.R() - 3.2;
        g.stem(xs, XHeight, Descender - 4.6);
        g.topSerif(xs, g.R(), XHeight);
        bowl(g, g.L() + PenX, xs);
        // The radius is chosen so that angle 0 falls on the stem axis, at the height where the
        // stem stops. The negative sweep passes through the bottom and up to the left, and taking
        // PenY off the vertical radius keeps the outer edge on Descender.
        std::vector<Point> hook = arc(g.mid() - 0.6, Descender - 4.6, xs - g.mid() + 0.6, 4.6 - PenY, 0, -152);
        g.path(hook);
    };
    d[7] = [](Builder& g) {  // h
        double x1 = g.L() + 2.6, x2 = g.R() - 2.6;
        g.stem(x1, Ascender, Baseline);
        g.topSerif(g.L(), x1 + PenX, Ascender);
        double ry = 4.6, cy = xTop + ry;
        // Starting at 172 rather than 180 degrees lets the arch spring from the left stem slightly
        // above its centre height. It ends at angle 0 on x2, exactly where the right stem begins.
        g.path(arc((x1 + x2) / 2, cy, (x2 - x1) / 2, ry, 172, 0));
        g.stem(x2, cy, Baseline);
        g.footSerif(g.L(), x1 + PenX + 1.2);
        g.footSerif(x2 - PenX - 1.2, g.R());
    };
    d[8] = [](Builder& g) {  // i
        double xs = g.mid() + 0.3;
        g.stem(xs, XHeight, Baseline);
        g.topSerif(xs - PenX - 3.4, xs + PenX, XHeight);
        g.footSerif(g.L() + 0.6, g.R() - 0.6);
        g.rect(xs - 1.8, XHeight - 5.6, xs + 1.8, XHeight - 2.2);
    };
    d[9] = [](Builder& g) {  // j
        double xs = g.R() - PenX - 0.2;
        g.stem(xs, XHeight, Descender - 4.4);
        g.topSerif(xs - PenX - 4.6, xs + PenX, XHeight);
        g.path(arc(xs - 5.4, Descender - 4.4, 5.4, 4.4 - PenY, 0, -162));
        g.rect(xs - 1.8, XHeight - 5.6, xs + 1.8, XHeight - 2.2);
    };
    d[10] = [](Builder& g) {  // k
        double xs = g.L() + 2.6;
        g.stem(xs, Ascender, Baseline);
        g.topSerif(g.L(), xs + PenX, Ascender);
        g.footSerif(g.L(), xs + PenX + 1.4);
        double armX = g.R() - 3.6;
        g.line(armX, XHeight + 1.0, xs + PenX - 0.2, XHeight + 8.0, 0.92);
        g.line(xs + PenX + 3.0, XHeight + 5.6, g.R() - 3.2, Baseline - 1.0, 0.95);
        g.topSerif(armX - 3.4, g.R(), XHeight);
        g.footSerif(g.R() - 6.4, g.R());
    };
    d[11] = [](Builder& g) {  // l
        double xs = g.mid() + 0.2;
        g.stem(xs, Ascender, Baseline);
        g.topSerif(g.L() + 0.4, xs + PenX, Ascender);
        g.footSerif(g.L(), g.R());
    };
    d[12] = [](Builder& g) {  // m
        // The middle stem is halfway between the outer ones, so both arches get the same radius.
        double x1 = g.L() + 2.2, x3 = g.R() - 2.2, x2 = (x1 + x3) / 2;
        g.stem(x1, XHeight, Baseline);
        g.topSerif(g.L(), x1 + PenX, XHeight);
        double ry = 4.0, cy = xTop + ry;
        g.path(arc((x1 + x2) / 2, cy, (x2 - x1) / 2, ry, 172, 0));
        g.path(arc((x2 + x3) / 2, cy, (x3 - x2) / 2, ry, 172, 0));
        g.stem(x2, cy, Baseline);
        g.stem(x3, cy, Baseline);
        g.footSerif(g.L(), x1 + PenX + 0.7);
        g.footSerif(x2 - PenX - 0.7, x2 + PenX + 0.7);
        g.footSerif(x3 - PenX - 0.7, g.R());
    };
    d[13] = [](Builder& g) {  // n
        double x1 = g.L() + 2.4, x2 = g.R() - 2.4;
        g.stem(x1, XHeight, Baseline);
        g.topSerif(g.L(), x1 + PenX, XHeight);
        double ry = 4.4, cy = xTop + ry;
        g.path(arc((x1 + x2) / 2, cy, (x2 - x1) / 2, ry, 172, 0));
        g.stem(x2, cy, Baseline);
        g.footSerif(g.L(), x1 + PenX + 1.0);
        g.footSerif(x2 - PenX - 1.0, g.R());
    };
    d[14] = [](Builder& g) {  // o
        bowl(g, g.L() + PenX, g.R() - PenX);
    };
    d[15] = [](Builder& g) {  // p
        double xs = g.L() + 2.4;
        g.stem(xs, XHeight, Descender);
        g.topSerif(g.L(), xs + PenX, XHeight);
        // The serif is placed on Descender instead of the default Baseline, because this stem goes
        // below the line.
        g.footSerif(g.L(), xs + PenX + 3.2, Descender);
        bowl(g, xs, g.R() - PenX);
    };
    d[16] = [](Builder& g) {  // q
        double xs = g.R() - 3.4;
        g.stem(xs, XHeight, Descender);
        g.topSerif(xs, g.R(), XHeight);
        g.footSerif(xs - PenX - 3.2, g.R(), Descender);
        bowl(g, g.L() + PenX, xs);
    };
    d[17] = [](Builder& g) {  // r
        double xs = g.L() + 3.4;
        g.stem(xs, XHeight, Baseline);
        g.topSerif(g.L(), xs + PenX, XHeight);
        double rx = g.R() - 1.0 - xs, ry = 5.0;
        g.path(arc(xs + rx, xTop + ry, rx, ry, 178, 62));
        g.footSerif(g.L(), xs + PenX + 4.2);
    };
    d[18] = [](Builder& g) {  // s
        double yMid = (xTop + xBottom) / 2 - 0.2;
        // The two radii split the height at yMid = 16.1, giving 2.625 above and 2.825 below. The
        // upper arc ends at its lowest point and the lower arc starts at its highest, which are
        // the same point, so the spine is continuous.
        double ru = (yMid - xTop) / 2, rl = (xBottom - yMid) / 2;
        double rxu = g.mid() - g.L() - PenX - 0.7, rxl = g.mid() - g.L() - PenX;
        std::vector<Point> p = arc(g.mid(), xTop + ru, rxu, ru, 22, 270, 2.2);
        append(p, arc(g.mid(), yMid + rl, rxl, rl, 90, -158, 2.2));
        g.path(p, 0.96);
        g.rect(g.R() - 2.6, XHeight - Overshoot + 0.3, g.R() - 0.2, XHeight + 4.3);
        g.rect(g.L(), Baseline - 4.3, g.L() + 2.6, Baseline + Overshoot - 0.3);
    };
    d[19] = [](Builder& g) {  // t
        double xs = g.L() + 4.6;
        g.stem(xs, Ascender + 4.2, Baseline - 4.2);
        // The arc takes over from the stem at 18.4. Its vertical radius of 3.35 plus the half pen
        // brings the outer edge to 23.0, the same overshoot as the round letters.
        g.path(arc(xs + 4.4, Baseline - 4.2, 4.4, 4.2 - PenY + Overshoot, 180, 312));
        g.rect(g.L(), XHeight, g.R() - 2.0, XHeight + 2.4);
        // A thin slanted stroke over the top of the stem replaces a flat end with a sloping one.
        g.line(xs + PenX, Ascender + 3.9, xs - PenX, Ascender + 5.2, 0.6);
    };
    d[20] = [](Builder& g) {  // u
        double x1 = g.L() + 3.2, x2 = g.R() - 3.2;
        double ry = 4.4, cy = xBottom - ry;
        g.stem(x1, XHeight, cy);
        g.topSerif(g.L(), x1 + PenX, XHeight);
        g.path(arc((x1 + x2) / 2, cy, (x2 - x1) / 2, ry, 180, 352));
        g.stem(x2, XHeight, Baseline);
        g.topSerif(x2 - PenX - 3.0, x2 + PenX, XHeight);
        g.footSerif(x2, g.R());
    };
    d[21] = [](Builder& g) {  // v
        double bottom = Baseline - 0.5;
        g.line(g.L() + 3.0, XHeight + 1.0, g.mid(), bottom, 0.95);
        // The right stroke is lighter than the left: weights 0.8 and 0.95 give half widths of
        // about 1.30 and 1.54 in the pen's scale.
        g.line(g.R() - 3.0, XHeight + 1.0, g.mid(), bottom, 0.8);
        g.rect(g.mid() - 1.2, Baseline - 1.8, g.mid() + 1.2, Baseline);  // the flat of the point
        g.topSerif(g.L(), g.L() + 6.0, XHeight);
        g.topSerif(g.R() - 6.0, g.R(), XHeight);
    };
    d[22] = [](Builder& g) {  // w
        double bottom = Baseline - 0.8;
        // All four strokes are one path, so the inner corners are rounded by the pen and only the
        // two outer ends are cut. The serifs cover those ends.
        g.path({{g.L() + 2.1, XHeight + 1.0},
                {g.L() + 4.9, bottom},
                {g.mid(), XHeight + 4.8},
                {g.R() - 4.9, bottom},
                {g.R() - 2.1, XHeight + 1.0}},
               0.72);
        g.topSerif(g.L(), g.L() + 4.6, XHeight);
        g.topSerif(g.R() - 4.6, g.R(), XHeight);
    };
    d[23] = [](Builder& g) {  // x
        double a = g.L() + 3.0, b = g.R() - 3.0;
        g.line(a, XHeight + 1.2, b, Baseline - 1.2, 0.95);
        g.line(b, XHeight + 1.2, a, Baseline - 1.2, 0.8);
        g.topSerif(g.L(), a + 2.6, XHeight);
        g.topSerif(b - 2.6, g.R(), XHeight);
        g.footSerif(g.L(), a + 2.6);
        g.footSerif(b - 2.6, g.R());
    };
    d[24] = [](Builder& g) {  // y
        double a = g.L() + 3.0, b = g.R() - 3.0;
        double joinX = g.mid() + 0.2;
        g.line(a, XHeight + 1.0, joinX, Baseline - 0.6, 0.95);
        // The right stroke carries on past the join down to the descender serif, while the left
        // one stops where it meets it.
        g.line(b, XHeight + 1.0, g.L() + 4.6, Descender - 1.0, 0.8);
        g.topSerif(g.L(), a + 3.0, XHeight);
        g.topSerif(b - 3.0, g.R(), XHeight);
        g.footSerif(g.L(), g.L() + 7.4, Descender);
    };
    d[25] = [](Builder& g) {  // z
        g.rect(g.L() + 0.6, XHeight, g.R(), XHeight + 2.4);
        g.rect(g.L(), Baseline - 2.4, g.R(), Baseline);
        g.line(g.R() - 2.4, XHeight + 2.2, g.L() + 2.4, Baseline - 2.2, 0.95);
        g.rect(g.L() + 0.6, XHeight, g.L() + 2.6, XHeight + 4.6);
        g.rect(g.R() - 2.0, Baseline - 4.6, g.R(), Baseline);
    };
    // Digits stand from DigitTop to the baseline.
    d[26] = [](Builder& g) {  // 0
        // The centre line starts at 5.05, which puts the outer edge at 3.8, 0.4 above DigitTop.
        double top = DigitTop + PenY - Overshoot, bottom = xBottom;
        g.ring(g.mid(), (top + bottom) / 2, g.mid() - g.L() - PenX, (bottom - top) / 2, 2.4);
    };
    d[27] = [](Builder& g) {  // 1
        double xs = g.mid() + 0.6;
        g.stem(xs, DigitTop, Baseline);
        g.line(xs, DigitTop + 1.0, xs - 5.6, DigitTop + 5.0, 0.8);
        g.footSerif(g.L(), g.R());
    };
    d[28] = [](Builder& g) {  // 2
        double top = DigitTop + PenY - Overshoot;
        double rx = g.mid() - g.L() - PenX, ry = 4.8;
        std::vector<Point> p = arc(g.mid(), top + ry, rx, ry, 158, -32, 2.4);
        // From the end of the curve a straight stroke runs to the lower left, ending at 20.4
        // inside the foot bar that starts at 20.1.
        p.push_back({g.L() + 2.0, Baseline - 2.2});
        g.path(p, 0.95);
        g.rect(g.L(), Baseline - 2.5, g.R(), Baseline);
        g.rect(g.R() - 2.1, Baseline - 5.0, g.R(), Baseline);
    };
    d[29] = [](Builder& g) {  // 3
        double top = DigitTop + PenY - Overshoot;
        // The waist is at 12.8, a little above the middle, so the lower bowl is the larger. Both
        // paths share the stub end at mid() - 2.4 and are cut there together.
        double yMid = (top + xBottom) / 2 - 0.6;
        double ru = (yMid - top) / 2, rl = (xBottom - yMid) / 2;
        double rxu = g.mid() - g.L() - PenX - 0.8, rxl = g.mid() - g.L() - PenX;
        std::vector<Point> upper = arc(g.mid() - 0.2, top + ru, rxu + 0.3, ru, 162, -90, 2.4);
        upper.push_back({g.mid() - 2.4, yMid});
        g.path(upper);
        std::vector<Point> lower = {{g.mid() - 2.4, yMid}};
        append(lower, arc(g.mid(), yMid + rl, rxl, rl, 90, -164, 2.4));
        g.path(lower);
    };
    d[30] = [](Builder& g) {  // 4
        double xs = g.R() - 4.2;
        double bar = Baseline - 6.0;
        g.stem(xs, DigitTop, Baseline);
        g.line(xs - 0.6, DigitTop + 0.8, g.L() + 1.8, bar - 0.8, 0.8);
        g.rect(g.L(), bar - 1.2, g.R(), bar + 1.2);
        g.footSerif(xs - PenX - 2.0, xs + PenX + 2.0);
    };
    d[31] = [](Builder& g) {  // 5
        double top = DigitTop + PenY - Overshoot;
        double x0 = g.L() + 2.6;
        g.rect(x0 - PenX, DigitTop, g.R() - 0.4, DigitTop + 2.5);
        g.line(x0, DigitTop + 1.0, x0 - 0.3, top + 7.6);
        double ry = 5.6, cy = xBottom - ry;
        std::vector<Point> bowlPath = {{x0 - 0.3, top + 7.6}};
        append(bowlPath, arc(g.mid() - 0.2, cy, g.mid() - g.L() - PenX + 0.2, ry, 128, -150, 2.4));
        g.path(bowlPath);
    };
    d[32] = [](Builder& g) {  // 6
        double top = DigitTop + PenY - Overshoot;
        double ry = 5.5, cy = xBottom - ry;
        double rx = g.mid() - g.L() - PenX;
        g.ring(g.mid(), cy, rx, ry, 2.4);
        // The long stroke is one pixel wider in radius and centred one pixel further right, so its
        // leftmost point coincides with that of the ring and the two merge smoothly before the
        // stroke rises to the top.
        g.path(arc(g.mid() + 1.0, cy, rx + 1.0, cy - top, 180, 58, 2.4));
    };
    d[33] = [](Builder& g) {  // 7
        g.rect(g.L(), DigitTop, g.R(), DigitTop + 2.5);
        g.rect(g.L(), DigitTop, g.L() + 2.2, DigitTop + 5.0);
        std::vector<Point> p = {{g.R() - 1.8, DigitTop + 2.0}};
        append(p, arc(g.R() - 1.8 - 7.0, DigitTop + 2.0, 7.0, Baseline - DigitTop - 2.0, 0, -48, 2.0));
        p.push_back({g.mid() - 1.4, Baseline});
        g.path(p, 0.95);
    };
    d[34] = [](Builder& g) {  // 8
        double top = DigitTop + PenY - Overshoot;
        double yMid = (top + xBottom) / 2 - 0.5;
        // The rings meet at yMid, where their horizontal strokes coincide and form a single waist.
        // The upper ring is 1.2 narrower on each side.
        double ru = (yMid - top) / 2, rl = (xBottom - yMid) / 2;
        g.ring(g.mid(), top + ru, g.mid() - g.L() - PenX - 1.2, ru, 2.4);
        g.ring(g.mid(), xBottom - rl, g.mid() - g.L() - PenX, rl, 2.4);
    };
}

// The 9 is the 6 turned about the centre of its digit box.
Glyph rotated(const Glyph& glyph, double width) {
    Glyph out;
    // Subtracting from this sum, 26.8, swaps the two digit lines: 4.2 becomes 22.6 and the
    // reverse.
    double cy = DigitTop + Baseline;
    // A half turn exchanges opposite corners, so x1 supplies the new x0 and y1 the new y0. Without
    // the exchange the rectangles would come out inverted and empty.
    for (const Rect& r : glyph.rects) out.rects.push_back({width - r.x1, cy - r.y1, width - r.x0, cy - r.y0});
    for (const Path& p : glyph.paths) {
        // Copying the whole path keeps its weight and closed flag; only the points change.
        Path q = p;
        for (Point& pt : q.points) pt = {width - pt.x, cy - pt.y};
        out.paths.push_back(q);
    }
    return out;
}

// Distance test of a sample against a stroked path, in the space where the
// pen is a circle of radius PenX. Open ends are cut square across the first
// and last segments.
bool insidePath(const Path& path, double x, double y) {
    double scale = PenX / PenY;
    // The weight scales the pen in both directions at once, so the ratio of vertical to horizontal
    // thickness stays the same.
    double radius = PenX * path.weight;
    double r2 = radius * radius;
    size_t n = path.points.size();
    auto at = [&](size_t i) { return Point{path.points[i].x, path.points[i].y * scale}; };
    Point s{x, y * scale};
    if (!path.closed && n >= 2) {
        // Behind the start or past the end, near that end: outside.
        Point a = at(0), b = at(1);
        double dx = b.x - a.x, dy = b.y - a.y;
        double ax = s.x - a.x, ay = s.y - a.y;
        // A negative dot product means the sample lies behind the end. The limit of 6 * r2, about
        // 2.45 radii, is wider than the round cap it removes, yet lets distant parts of a curving
        // path pass. A sample refused here is refused for the whole path, though other parts of
        // the glyph may still cover it.
        if (ax * dx + ay * dy < 0 && ax * ax + ay * ay < 6 * r2) return false;
        // Taking the last point first and its neighbour second makes the direction point back into
        // the stroke, so the same test serves this end.
        a = at(n - 1), b = at(n - 2);
        dx = b.x - a.x, dy = b.y - a.y;
        ax = s.x - a.x, ay = s.y - a.y;
        if (ax * dx + ay * dy < 0 && ax * ax + ay * ay < 6 * r2) return false;
    }
    for (size_t i = 0; i + 1 < n; ++i) {
        Point a = at(i), b = at(i + 1);
        double dx = b.x - a.x, dy = b.y - a.y;
        double len2 = dx * dx + dy * dy;
        // t is the position of the nearest point along the segment. Repeated points can give a
        // segment of zero length; t = 0 then measures to the point itself and avoids a division by
        // zero.
        double t = len2 > 0 ? ((s.x - a.x) * dx + (s.y - a.y) * dy) / len2 : 0;
        // Clamping keeps the nearest point on the segment, which also rounds the joints between
        // segments.
        t = std::clamp(t, 0.0, 1.0);
        double ex = a.x + t * dx - s.x, ey = a.y + t * dy - s.y;
        if (ex * ex + ey * ey <= r2) return true;
    }
    return false;
}

bool inside(const Glyph& glyph, double x, double y) {
    for (const Rect& r : glyph.rects)
        if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
    for (const Path& p : glyph.paths)
        if (insidePath(p, x, y)) return true;
    return false;
}

// Renders a glyph into its columns: box column 0 is strip column offset + 1.
void renderGlyph(const Glyph& glyph, int first, int width, std::vector<uint8_t>& strip) {
    for (int row = 0; row < FontHeight; ++row) {
        // Only the columns of the box are sampled, so any part of a design beyond 0..width is
        // dropped and cannot spill into the neighbouring glyph.
        for (int col = 0; col < width; ++col) {
            // Samples sit at the centres of a 12 x 12 grid, from 0.042 to 0.958 within the pixel,
            // so none falls on a pixel border.
            int hits = 0;
            for (int sy = 0; sy < Samples; ++sy)
                for (int sx = 0; sx < Samples; ++sx)
                    if (inside(glyph, col + (sx + 0.5) / Samples, row + (sy + 0.5) / Samples)) ++hits;
            // Full coverage of 144 hits gives 15, and 72 hits give 7.5, which rounds up to 8.
            // Fewer than five hits leave the pixel at 0.
            int level = int(std::lround(15.0 * hits / (Samples * Samples)));
            strip[row * FontStripWidth + first + col] = uint8_t(level);
        }
    }
}

// Writes a binary PGM with one byte per pixel, which holds as long as maxval is below 256. The
// pixels must be in row order and number width * height, as the header is not checked against
// them.
bool writePgm(const std::string& path, const std::vector<uint8_t>& pixels, int width, int height, int maxval) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    std::fprintf(file, "P5\n%d %d\n%d\n", width, height, maxval);
    bool ok = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    // fclose() comes first so that the file is closed even after a short write. Its result counts
    // too, because buffered data may fail only when flushed here.
    return std::fclose(file) == 0 && ok;
}

// The show's lines set with the font's own advances, one line per 34 rows.
std::vector<uint8_t> sample(const std::vector<uint8_t>& strip, const std::vector<std::string_view>& lines, int width) {
    // Each line holds two blank rows, the glyph rows and the remaining rows below; FontHeight + 2
    // must not exceed this value.
    int lineHeight = 34;
    std::vector<uint8_t> image(size_t(width) * lineHeight * lines.size(), 0);
    for (size_t l = 0; l < lines.size(); ++l) {
        int pen = 4;
        for (char ch : lines[l]) {
            size_t i = GlyphCharacters.find(ch);
            if (i == std::string_view::npos) {
                // Characters the font lacks draw nothing and only move the pen.
                pen += MissingGlyphAdvance;
                continue;
            }
            // The loop skips the column at the offset itself, which the renderer leaves blank
            // between glyphs. The advance below still includes it, so it becomes the letter
            // spacing.
            for (int s = GlyphOffsets[i] + 1; s < GlyphOffsets[i + 1]; ++s) {
                int x = pen + s - GlyphOffsets[i];
                // Columns past the right edge are dropped; without this they would wrap onto the
                // next row.
                if (x >= width) continue;
                for (int r = 0; r < FontHeight; ++r)
                    image[(l * lineHeight + 2 + r) * width + x] = strip[r * FontStripWidth + s];
            }
            pen += GlyphOffsets[i + 1] - GlyphOffsets[i];
        }
    }
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: gen-font OUT.pgm [SAMPLE.pgm]\n");
        return 2;
    }
    std::vector<Design> d;
    designs(d);
    std::vector<uint8_t> strip(size_t(FontStripWidth) * FontHeight, 0);
    for (int i = 0; i < GlyphCount; ++i) {
        // One column less than the distance between offsets, since the first column of each slot
        // is the blank separator.
        int width = GlyphOffsets[i + 1] - GlyphOffsets[i] - 1;
        // A new builder per glyph starts with empty part lists, so nothing carries over from the
        // previous one.
        Builder builder;
        builder.W = width;
        if (i == 35) {
            builder.W = width;
            d[32](builder);
            // The 6 was drawn at the width of the 9's own box, and the turn must use that same
            // width to land back inside it.
            builder.glyph = rotated(builder.glyph, width);
        } else {
            d[i](builder);
        }
        renderGlyph(builder.glyph, GlyphOffsets[i] + 1, width, strip);
    }
    // The maximum of 15 matches the levels renderGlyph() stores, so the bytes need no scaling.
    if (!writePgm(argv[1], strip, FontStripWidth, FontHeight, 15)) {
        std::fprintf(stderr, "gen-font: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3) {
        std::vector<std::string_view> lines = {
            "abcdefghijklm",
            "nopqrstuvwxyz",
            "0123456789",
            "quorvantelle presents",
            "at november the 5th of year 1997",
            "the ibm deep blue",
            "finally defeated",
            "le roi est mort",
            "ibm deep blue vs ildor vetrunak rematch",
            "sited in new york  ny usa",
            "white  ibm deep blue",
            "black  ildor vetrunak",
            "the world chess greatmaster",
            "vivat le roi",
            "vivat cpu",
            "vivat ai",
        };
        int width = 820;
        std::vector<uint8_t> image = sample(strip, lines, width);
        // The height follows from the image size: 16 lines of 34 rows make 544. If this write
        // fails, the font strip written earlier stays on disk.
        if (!writePgm(argv[2], image, width, int(image.size() / width), 15)) {
            std::fprintf(stderr, "gen-font: cannot write %s\n", argv[2]);
            return 1;
        }
    }
    return 0;
}

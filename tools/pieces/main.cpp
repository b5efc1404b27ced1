// Writes the six chess piece meshes to content/pieces/*.obj.
//
// Coordinates are the stored ones: z up, the foot at z = -300, integers;
// triangles run counter-clockwise seen from outside (the show negates every
// vertex when it builds the objects, which turns the normals inwards).
// Every piece stands on the same foot: a ten-sided ring of radius 125 with a
// centre vertex at z = -300, and at z = -280 that ring again and a smaller
// one. The turned parts are rings of ten vertices around the z axis; the
// knight's head, the bishop's cut mitre and the king's cross are not.
//
// Each kind has a fixed vertex and triangle count. The shapes are made of a
// few closed parts; where the count asks for more vertices than the surface
// needs, rings at sharp creases are stored twice (each side of the crease
// then gets mapping coordinates from its own faces) and some centre vertices
// hidden inside another part are split.
//
// Usage: gen-pieces OUTPUT_DIR

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double Pi = std::numbers::pi;

struct Point {
    int x = 0, y = 0, z = 0;
};

struct Triangle {
    int a = 0, b = 0, c = 0;
};

// A closed loop of vertices; angle is each vertex's nominal direction round
// the z axis, used to zip two loops of different sizes together.
struct Loop {
    std::vector<int> index;
    std::vector<double> angle;
};

struct Mesh {
    std::vector<Point> vertex;
    std::vector<Triangle> face;
    std::vector<size_t> partStart;  // first face of each closed part

    int add(double x, double y, double z) {
        vertex.push_back({int(std::lround(x)), int(std::lround(y)), int(std::lround(z))});
        return int(vertex.size()) - 1;
    }
    void beginPart() { partStart.push_back(face.size()); }
    void tri(int a, int b, int c) { face.push_back({a, b, c}); }
};

// Per-vertex shaping of a ring: returns the point for the vertex at angle theta.
struct RingShape {
    double radius = 0;
    double z = 0;
    double phase = 0;        // radians added to every vertex's angle
    double slope = 0;        // the ring lies in the plane z + slope * x
    double zigzag = 0;       // even vertices raised, odd ones lowered by this
    double notchRadius = 0;  // when > 0: vertices with cos(theta) < notchCos pulled in to this radius
    double notchCos = -0.5;
};

Loop ring(Mesh& mesh, const RingShape& s, int count = 10) {
    Loop loop;
    for (int k = 0; k < count; ++k) {
        double theta = s.phase + 2 * Pi * k / count;
        double r = s.radius;
        if (s.notchRadius > 0 && std::cos(theta) < s.notchCos) r = s.notchRadius;
        double x = r * std::cos(theta), y = r * std::sin(theta);
        double z = s.z + s.slope * x + (k % 2 == 0 ? s.zigzag : -s.zigzag);
        loop.index.push_back(mesh.add(x, y, z));
        loop.angle.push_back(theta);
    }
    return loop;
}

Loop point(Mesh& mesh, double x, double y, double z) {
    Loop loop;
    loop.index.push_back(mesh.add(x, y, z));
    loop.angle.push_back(0);
    return loop;
}

// The same positions again as new vertices: a crease stored twice.
Loop duplicate(Mesh& mesh, const Loop& loop) {
    Loop copy = loop;
    for (int& i : copy.index) {
        Point p = mesh.vertex[i];
        mesh.vertex.push_back(p);
        i = int(mesh.vertex.size()) - 1;
    }
    return copy;
}

// Joins loop a to loop b, b further along the profile (higher up the
// outside, or further in across a top). Faces point outwards when a and b
// run counter-clockwise seen from +z and the profile climbs the outside.
void zip(Mesh& mesh, const Loop& a, const Loop& b) {
    const size_t na = a.index.size(), nb = b.index.size();
    if (na == 1) {
        for (size_t j = 0; j < nb; ++j) mesh.tri(a.index[0], b.index[(j + 1) % nb], b.index[j]);
        return;
    }
    if (nb == 1) {
        for (size_t i = 0; i < na; ++i) mesh.tri(a.index[i], a.index[(i + 1) % na], b.index[0]);
        return;
    }
    // Angles unwrapped to rise monotonically round each loop; b starts at
    // the vertex nearest in angle to a's first.
    auto wrapNear = [](double angle, double reference) {
        while (angle < reference - Pi) angle += 2 * Pi;
        while (angle >= reference + Pi) angle -= 2 * Pi;
        return angle;
    };
    auto ahead = [](double angle, double from) {  // in [from, from + 2 pi)
        while (angle < from) angle += 2 * Pi;
        while (angle >= from + 2 * Pi) angle -= 2 * Pi;
        return angle;
    };
    size_t j0 = 0;
    double best = 1e9;
    for (size_t j = 0; j < nb; ++j) {
        double d = std::fabs(wrapNear(b.angle[j], a.angle[0]) - a.angle[0]);
        if (d < best - 1e-9) best = d, j0 = j;
    }
    const double baseA = a.angle[0];
    const double baseB = wrapNear(b.angle[j0], baseA);
    auto angleA = [&](size_t i) { return i >= na ? baseA + 2 * Pi : ahead(a.angle[i], baseA); };
    auto angleB = [&](size_t j) { return j >= nb ? baseB + 2 * Pi : ahead(b.angle[(j0 + j) % nb], baseB); };
    size_t i = 0, j = 0;
    while (i < na || j < nb) {
        bool advanceA;
        if (i == na)
            advanceA = false;
        else if (j == nb)
            advanceA = true;
        else
            advanceA = angleA(i + 1) < angleB(j + 1);
        if (advanceA) {
            mesh.tri(a.index[i % na], a.index[(i + 1) % na], b.index[(j0 + j) % nb]);
            ++i;
        } else {
            mesh.tri(a.index[i % na], b.index[(j0 + j + 1) % nb], b.index[(j0 + j) % nb]);
            ++j;
        }
    }
}

// A fan cap whose centre is split into `copies` vertices at one position,
// each taking an equal share of the triangles.
void splitFanTop(Mesh& mesh, const Loop& a, double x, double y, double z, int copies) {
    const size_t n = a.index.size();
    std::vector<int> centre;
    for (int c = 0; c < copies; ++c) centre.push_back(mesh.add(x, y, z));
    for (size_t i = 0; i < n; ++i) mesh.tri(a.index[i], a.index[(i + 1) % n], centre[i * copies / n]);
}

void splitFanBottom(Mesh& mesh, double x, double y, double z, const Loop& b, int copies) {
    const size_t n = b.index.size();
    std::vector<int> centre;
    for (int c = 0; c < copies; ++c) centre.push_back(mesh.add(x, y, z));
    for (size_t j = 0; j < n; ++j) mesh.tri(centre[j * copies / n], b.index[(j + 1) % n], b.index[j]);
}

// The flat underside of the foot: the centre vertex and `extra` more points
// round it, all at z = -300, joined to the outer ring.
Loop footUnderside(Mesh& mesh, int extra) {
    Loop centre = point(mesh, 0, 0, -300);
    RingShape outer{125, -300};
    if (extra == 0) {
        Loop r1 = ring(mesh, outer);
        zip(mesh, centre, r1);
        return r1;
    }
    RingShape inner{40, -300, Pi / extra};
    Loop middle = ring(mesh, inner, extra);
    Loop r1 = ring(mesh, outer);
    zip(mesh, centre, middle);
    zip(mesh, middle, r1);
    return r1;
}

// A straight prism over a polygon: bottom and top faces plus the walls.
// `capFaces` triangulates the polygon (indices into it, counter-clockwise
// seen from the top side); `side` builds point k at height h.
template <typename PointAt>
void prism(Mesh& mesh, int corners, const std::vector<Triangle>& capFaces, PointAt pointAt) {
    mesh.beginPart();
    std::vector<int> low, high;
    for (int k = 0; k < corners; ++k) {
        auto p = pointAt(k, 0);
        low.push_back(mesh.add(p.x, p.y, p.z));
    }
    for (int k = 0; k < corners; ++k) {
        auto p = pointAt(k, 1);
        high.push_back(mesh.add(p.x, p.y, p.z));
    }
    for (const Triangle& t : capFaces) {
        mesh.tri(high[t.a], high[t.b], high[t.c]);
        mesh.tri(low[t.a], low[t.c], low[t.b]);
    }
    for (int k = 0; k < corners; ++k) {
        int n = (k + 1) % corners;
        mesh.tri(low[k], low[n], high[n]);
        mesh.tri(low[k], high[n], high[k]);
    }
}

struct Vec {
    double x = 0, y = 0, z = 0;
};

std::vector<Triangle> convexFan(int corners) {
    std::vector<Triangle> faces;
    for (int k = 1; k + 1 < corners; ++k) faces.push_back({0, k, k + 1});
    return faces;
}

// Part orientation: a closed part whose signed volume is negative is turned
// inside out so that every part's faces point outwards.
void orientParts(Mesh& mesh) {
    for (size_t p = 0; p < mesh.partStart.size(); ++p) {
        size_t first = mesh.partStart[p];
        size_t last = p + 1 < mesh.partStart.size() ? mesh.partStart[p + 1] : mesh.face.size();
        double volume = 0;
        for (size_t f = first; f < last; ++f) {
            const Point& a = mesh.vertex[mesh.face[f].a];
            const Point& b = mesh.vertex[mesh.face[f].b];
            const Point& c = mesh.vertex[mesh.face[f].c];
            volume += double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) -
                      double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
                      double(a.z) * (double(b.x) * c.y - double(b.y) * c.x);
        }
        if (volume < 0)
            for (size_t f = first; f < last; ++f) std::swap(mesh.face[f].b, mesh.face[f].c);
    }
}

// ---------------------------------------------------------------- pieces

Mesh pawn() {
    Mesh m;
    // Foot and a conical body whose top ends inside the collar.
    m.beginPart();
    Loop r1 = footUnderside(m, 0);
    Loop r2 = ring(m, {125, -280});
    Loop r3 = ring(m, {86, -280});
    Loop r4 = ring(m, {47, -145});
    zip(m, r1, r2);
    zip(m, r2, r3);
    zip(m, r3, r4);
    zip(m, r4, point(m, 0, 0, -145));
    // Collar: a flat double cone.
    m.beginPart();
    Loop collar = ring(m, {88, -142});
    zip(m, point(m, 0, 0, -160), collar);
    zip(m, collar, point(m, 0, 0, -124));
    // Head: a ball resting in the collar.
    m.beginPart();
    Loop h1 = ring(m, {50, -106});
    Loop h2 = ring(m, {68, -60});
    Loop h3 = ring(m, {50, -16});
    zip(m, point(m, 0, 0, -131), h1);
    zip(m, h1, h2);
    zip(m, h2, h3);
    zip(m, h3, point(m, 0, 0, 10));
    return m;
}

Mesh rook() {
    Mesh m;
    // Tower: every ring sits on a crease and is stored once per side.
    m.beginPart();
    Loop r1 = footUnderside(m, 0);
    Loop r1b = duplicate(m, r1);
    Loop r2 = ring(m, {125, -280});
    Loop r2b = duplicate(m, r2);
    Loop r3 = ring(m, {92, -280});
    Loop r3b = duplicate(m, r3);
    Loop r4 = ring(m, {78, -100});
    Loop r4b = duplicate(m, r4);
    Loop r5 = ring(m, {114, -45});
    Loop r5b = duplicate(m, r5);
    zip(m, r1b, r2);
    zip(m, r2b, r3);
    zip(m, r3b, r4);
    zip(m, r4b, r5);
    zip(m, r5b, point(m, 0, 0, -45));
    // Four merlons standing on the rim, from just inside the top to z = 5.
    // Three are wedges in plan, one a narrow box; from outside they look alike.
    for (int q = 0; q < 4; ++q) {
        double c = Pi / 4 + q * Pi / 2;
        double half = 0.42;
        if (q < 3) {
            std::vector<Vec> plan = {{112 * std::cos(c - half), 112 * std::sin(c - half)},
                                     {112 * std::cos(c + half), 112 * std::sin(c + half)},
                                     {58 * std::cos(c), 58 * std::sin(c)}};
            prism(m, 3, convexFan(3), [&](int k, int h) { return Vec{plan[k].x, plan[k].y, h ? 5.0 : -50.0}; });
        } else {
            std::vector<Vec> plan = {{112 * std::cos(c - half), 112 * std::sin(c - half)},
                                     {112 * std::cos(c + half), 112 * std::sin(c + half)},
                                     {60 * std::cos(c + 0.12), 60 * std::sin(c + 0.12)},
                                     {60 * std::cos(c - 0.12), 60 * std::sin(c - 0.12)}};
            prism(m, 4, convexFan(4), [&](int k, int h) { return Vec{plan[k].x, plan[k].y, h ? 5.0 : -50.0}; });
        }
    }
    return m;
}

// One horizontal slice of the knight's neck and head: eight corners, seen
// from above counter-clockwise from the mane at the back (+x) round to the
// ridge of the nose at the front (-x) and back. The head faces -x. Each
// corner pair away from the centre line is mirrored in y.
struct Slice {
    double z;
    double mane;                    // x of the mane ridge
    double backX, backHalfWidth;    // the back of the neck
    double cheekX, cheekHalfWidth;  // the widest part: chest, jowls, eyes
    double sideX, sideHalfWidth;    // the front corners: breast, muzzle, face
    double nose;                    // x of the ridge down the front
};

Loop slice(Mesh& m, const Slice& s) {
    const double x[8] = {s.mane, s.backX, s.cheekX, s.sideX, s.nose, s.sideX, s.cheekX, s.backX};
    const double y[8] = {0, s.backHalfWidth,  s.cheekHalfWidth,  s.sideHalfWidth,
                         0, -s.sideHalfWidth, -s.cheekHalfWidth, -s.backHalfWidth};
    const double angle[8] = {0, 50, 110, 160, 180, 200, 250, 310};
    Loop loop;
    for (int k = 0; k < 8; ++k) {
        loop.index.push_back(m.add(x[k], y[k], s.z));
        loop.angle.push_back(angle[k] * Pi / 180);
    }
    return loop;
}

Mesh knight() {
    Mesh m;
    // The foot alone, closed flat at z = -280; the neck stands on it.
    m.beginPart();
    Loop r1 = footUnderside(m, 0);
    Loop r2 = ring(m, {125, -280});
    Loop r3 = ring(m, {96, -280});
    zip(m, r1, r2);
    zip(m, r2, r3);
    zip(m, r3, point(m, 0, 0, -280));

    // Neck and head in horizontal slices: a broad breast fills the foot,
    // the neck draws in under the jaw, the head juts forward to a blunt
    // muzzle with wide jowls, and the face slopes back up past the eyes to
    // the poll. The mane runs as a ridge down the back, the nose down the
    // front, so the piece shows a face from the front and a crest behind.
    m.beginPart();
    const Slice slices[] = {
        {-288, 92, 66, 74, -20, 88, -70, 58, -84}, {-200, 98, 64, 58, -16, 64, -72, 44, -92},
        {-136, 90, 56, 40, 10, 40, -26, 34, -34},  {-84, 74, 44, 46, -56, 60, -110, 38, -124},
        {-32, 50, 24, 44, -46, 58, -98, 32, -112},
    };
    std::vector<Loop> loops;
    for (const Slice& s : slices) loops.push_back(slice(m, s));
    zip(m, point(m, 10, 0, -294), loops.front());
    for (size_t i = 0; i + 1 < loops.size(); ++i) zip(m, loops[i], loops[i + 1]);
    zip(m, loops.back(), point(m, -16, 0, -4));

    // Ears: two pointed leaves standing apart on top of the head, each a
    // pyramid on a narrow base that sinks into the poll.
    for (int side = -1; side <= 1; side += 2) {
        m.beginPart();
        int front = m.add(-18, side * 20, -22);
        int outer = m.add(-4, side * 46, -24);
        int back = m.add(14, side * 26, -22);
        int inner = m.add(-4, side * 12, -18);
        int tip = m.add(-2, side * 40, 30);
        m.tri(front, inner, back);
        m.tri(front, back, outer);
        m.tri(front, outer, tip);
        m.tri(outer, back, tip);
        m.tri(back, inner, tip);
        m.tri(inner, front, tip);
    }
    return m;
}

Mesh bishop() {
    Mesh m;
    m.beginPart();
    Loop r1 = footUnderside(m, 0);
    Loop r2 = ring(m, {125, -280});
    Loop r2b = duplicate(m, r2);  // the foot's top edge
    zip(m, r1, r2);
    const double slope = 0.47;  // the mitre's cut falls towards -x
    const RingShape profile[] = {
        {90, -280},
        {60, -190},
        {48, -115},
        {100, -100},
        {130, -90},
        {130, -78, Pi / 10},
        {60, -66},
        {78, -30},
        {94, 25},
        {86, 72, 0, slope},
        {78, 96, 0, slope, 0, 20, -0.5},
        {64, 116, 0, slope},
        {32, 150},
        {12, 160},
        {22, 174},
    };
    Loop previous = r2b;
    for (const RingShape& s : profile) {
        Loop next = ring(m, s);
        zip(m, previous, next);
        previous = next;
    }
    // A small three-cornered tip on the finial.
    Loop tip = ring(m, {8, 190, Pi / 6}, 3);
    zip(m, previous, tip);
    m.tri(tip.index[0], tip.index[1], tip.index[2]);
    return m;
}

Mesh queen() {
    Mesh m;
    m.beginPart();
    Loop r1 = footUnderside(m, 4);
    Loop r2 = ring(m, {125, -280});
    Loop r3 = ring(m, {88, -280});
    Loop r4 = ring(m, {36, -20});
    // The coronet: five points round the rim, its inside falling to a cup.
    Loop r5 = ring(m, {96, 170, 0, 0, 20});
    Loop r6 = ring(m, {80, 164, 0, 0, 18});
    zip(m, r1, r2);
    zip(m, r2, r3);
    zip(m, r3, r4);
    zip(m, r4, r5);
    zip(m, r5, r6);
    zip(m, r6, point(m, 0, 0, 118));
    // Collar round the waist; its centres lie inside the stem.
    m.beginPart();
    Loop collar = ring(m, {74, -22});
    splitFanBottom(m, 0, 0, -40, collar, 2);
    splitFanTop(m, collar, 0, 0, -4, 2);
    // The knob rising from the cup.
    m.beginPart();
    Loop knob = ring(m, {30, 226});
    zip(m, point(m, 0, 0, 112), knob);
    zip(m, knob, point(m, 0, 0, 254));
    return m;
}

Mesh king() {
    Mesh m;
    m.beginPart();
    Loop r1 = footUnderside(m, 3);
    struct Step {
        RingShape shape;
        bool crease;
    };
    const Step profile[] = {
        {{125, -280}, true}, {{90, -280}, true}, {{75, -250}, false}, {{52, -150}, false}, {{44, -40}, false},
        {{80, -25}, true},   {{86, -12}, true},  {{46, 0}, true},     {{52, 60}, false},   {{94, 118}, true},
        {{94, 134}, false},  {{72, 150}, false}, {{38, 162}, false},
    };
    Loop previous = duplicate(m, r1);  // the foot's bottom edge
    for (const Step& s : profile) {
        Loop next = ring(m, s.shape);
        zip(m, previous, next);
        previous = s.crease ? duplicate(m, next) : next;
    }
    // The dome's centre is hidden inside the cross's foot.
    splitFanTop(m, previous, 0, 0, 168, 3);

    // The cross: a plus-shaped slab in the x-z plane, 30 thick.
    const double px[12] = {-15, 15, 15, 45, 45, 15, 15, -15, -15, -45, -45, -15};
    const double pz[12] = {140, 140, 170, 170, 198, 198, 220, 220, 198, 198, 170, 170};
    const std::vector<Triangle> capFaces = {
        {0, 1, 2}, {0, 2, 11}, {2, 3, 4},   {2, 4, 5},  {5, 6, 7},
        {5, 7, 8}, {8, 9, 10}, {8, 10, 11}, {11, 2, 5}, {11, 5, 8},
    };
    prism(m, 12, capFaces, [&](int k, int h) { return Vec{px[k], h ? -15.0 : 15.0, pz[k]}; });
    return m;
}

bool writeObj(const std::string& path, const char* name, const Mesh& mesh) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "gen-pieces: cannot write %s\n", path.c_str());
        return false;
    }
    std::fprintf(file, "# %s: %zu vertices, %zu triangles\n", name, mesh.vertex.size(), mesh.face.size());
    std::fprintf(file, "# z up, foot at z = -300; faces counter-clockwise seen from outside\n");
    std::fprintf(file, "o %s\n", name);
    for (const Point& p : mesh.vertex) std::fprintf(file, "v %d %d %d\n", p.x, p.y, p.z);
    for (const Triangle& t : mesh.face) std::fprintf(file, "f %d %d %d\n", t.a + 1, t.b + 1, t.c + 1);
    return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gen-pieces OUTPUT_DIR\n");
        return 2;
    }
    struct Kind {
        const char* name;
        Mesh (*build)();
        size_t vertices, triangles;
    };
    const Kind kinds[] = {
        {"pawn", pawn, 86, 160},      {"rook", rook, 128, 136},  {"knight", knight, 84, 152},
        {"bishop", bishop, 184, 344}, {"queen", queen, 92, 168}, {"king", king, 241, 330},
    };
    bool ok = true;
    for (const Kind& kind : kinds) {
        Mesh mesh = kind.build();
        orientParts(mesh);
        if (mesh.vertex.size() != kind.vertices || mesh.face.size() != kind.triangles) {
            std::fprintf(stderr, "gen-pieces: %s has %zu vertices and %zu triangles, wants %zu and %zu\n", kind.name,
                         mesh.vertex.size(), mesh.face.size(), kind.vertices, kind.triangles);
            ok = false;
            continue;
        }
        ok = writeObj(std::string(argv[1]) + "/" + kind.name + ".obj", kind.name, mesh) && ok;
    }
    return ok ? 0 : 1;
}

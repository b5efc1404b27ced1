// Placements in the 3D scene: 4 x 4 matrices acting on row vectors, the
// translation in the fourth row. Every rotation and translation multiplies
// from the left, so each new operation acts in the object's own frame, before
// everything already in the matrix.
#pragma once

struct Vector3 {
    double x = 0, y = 0, z = 0;
};

struct Matrix4 {
    double m[4][4] = {};  // m[row][column]; a point p maps to (p, 1) x M
};

void setIdentity(Matrix4& m);
// out = b x a: applying out to a point applies b first, then a. out may be a or b.
void multiplyMatrix(const Matrix4& a, const Matrix4& b, Matrix4& out);
void rotateX(Matrix4& m, double angle);  // radians
void rotateY(Matrix4& m, double angle);
void rotateZ(Matrix4& m, double angle);
void translate(Matrix4& m, double tx, double ty, double tz);

// (p, 1) x m, the fourth column taken as (0, 0, 0, 1).
inline Vector3 transformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

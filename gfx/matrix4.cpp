/*
 * Builds placement matrices by composing elementary moves. Each rotation or translation fills a
 * few entries of an identity matrix and hands it to multiplyMatrix with m as both input and
 * output. Call order matters: translate then rotateZ turns an object on its spot, while the
 * reverse swings its offset round the origin.
 */
#include "gfx/matrix4.h"

#include <cmath>

void setIdentity(Matrix4& m) {
    m = Matrix4{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
}

void multiplyMatrix(const Matrix4& a, const Matrix4& b, Matrix4& out) {
    // Copies first, so that out may alias either input.
    const Matrix4 left = b;
    const Matrix4 right = a;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += left.m[i][k] * right.m[k][j];
            out.m[i][j] = sum;
        }
    }
}

void rotateX(Matrix4& m, double angle) {
    Matrix4 r;
    setIdentity(r);
    double c = std::cos(angle), s = std::sin(angle);
    // A quarter turn takes +y to +z.
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    multiplyMatrix(m, r, m);
}

void rotateY(Matrix4& m, double angle) {
    Matrix4 r;
    setIdentity(r);
    double c = std::cos(angle), s = std::sin(angle);
    r.m[0][0] = c;
    // A quarter turn takes +z to +x.
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    multiplyMatrix(m, r, m);
}

void rotateZ(Matrix4& m, double angle) {
    Matrix4 r;
    setIdentity(r);
    double c = std::cos(angle), s = std::sin(angle);
    // A quarter turn takes +x to +y.
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    multiplyMatrix(m, r, m);
}

void translate(Matrix4& m, double tx, double ty, double tz) {
    Matrix4 t;
    setIdentity(t);
    t.m[3][0] = tx;
    t.m[3][1] = ty;
    t.m[3][2] = tz;
    multiplyMatrix(m, t, m);
}

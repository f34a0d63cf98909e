#pragma once

#include <cmath>

// A 2-D affine transform: x' = a x + b y + c, y' = d x + e y + f. Operations post-multiply,
// so the one applied last acts first on a point. After each operation, fields smaller in
// magnitude than the single-precision epsilon are snapped to exactly 0, so that rotations
// by right angles and round trips do not leave dust that would count as a change.
class CMatrix2D {
public:
    static constexpr float kEpsilon = 1.1920929e-7f;

    CMatrix2D() = default;
    CMatrix2D(float a, float b, float c, float d, float e, float f) : a(a), b(b), c(c), d(d), e(e), f(f) {}
    virtual ~CMatrix2D() = default;
    CMatrix2D(const CMatrix2D&) = default;
    CMatrix2D& operator=(const CMatrix2D&) = default;

    // The inverse of m; m itself when its determinant is exactly 0.
    static CMatrix2D Inverse(const CMatrix2D& m) {
        CMatrix2D r = m;
        const float det = m.a * m.e - m.b * m.d;
        if (det == 0.0f) return r;
        const float i = 1.0f / det;
        r.a = m.e * i;
        r.b = -m.b * i;
        r.c = (m.b * m.f - m.e * m.c) * i;
        r.d = -m.d * i;
        r.e = m.a * i;
        r.f = (m.d * m.c - m.a * m.f) * i;
        r.Snap();
        return r;
    }

    void Translate(float tx, float ty) {
        c += a * tx + b * ty;
        f += d * tx + e * ty;
        Snap();
    }
    void Scale(float sx, float sy) {
        a *= sx;
        d *= sx;
        b *= sy;
        e *= sy;
        Snap();
    }
    // this = this * m.
    void Multiply(const CMatrix2D& m) {
        const CMatrix2D t = *this;
        a = t.a * m.a + t.b * m.d;
        b = t.a * m.b + t.b * m.e;
        c = t.a * m.c + t.b * m.f + t.c;
        d = t.d * m.a + t.e * m.d;
        e = t.d * m.b + t.e * m.e;
        f = t.d * m.c + t.e * m.f + t.f;
        Snap();
    }
    void Snap() {
        for (float* v : {&a, &b, &c, &d, &e, &f}) {
            if (std::fabs(*v) < kEpsilon) *v = 0.0f;
        }
    }

    float MapX(float x, float y) const { return a * x + b * y + c; }
    float MapY(float x, float y) const { return d * x + e * y + f; }

    bool operator==(const CMatrix2D& o) const {
        return a == o.a && b == o.b && c == o.c && d == o.d && e == o.e && f == o.f;
    }

    float a = 1.0f, b = 0.0f, c = 0.0f;
    float d = 0.0f, e = 1.0f, f = 0.0f;
};

#include "media/video/YCbCrConvert.h"

#include <algorithm>

namespace {

YCbCrTables BuildTables() {
    YCbCrTables tables{};
    for (int c = 0; c < 256; ++c) {
        const int d = c - 128;
        // Right shifts of negative numbers are arithmetic (C++20), as the fixed point needs.
        tables.redFromCr[c] = (d * 91881 + 32768) >> 16;
        tables.blueFromCb[c] = (d * 116130 + 32768) >> 16;
        tables.greenFromCr[c] = -d * 46802;
        tables.greenFromCb[c] = -d * 22553 + 32768;
    }
    for (int i = 0; i < 1280; ++i)
        tables.clampTable[i] = uint8_t(std::clamp(i - YCbCrTables::kClampBias, 0, 255));
    return tables;
}

bool PlaneHolds(const YCbCrPlane& plane, int x, int y, int width, int height) {
    return plane.data != nullptr && x >= 0 && y >= 0 && width >= 0 && height >= 0 &&
           x <= plane.width - width && y <= plane.height - height;
}

// The chroma terms of one sample, shared by the pixels it covers.
struct Chroma {
    int red;
    int green;
    int blue;
};

inline Chroma ChromaAt(const YCbCrTables& t, uint8_t cb, uint8_t cr) {
    return {t.redFromCr[cr], (t.greenFromCr[cr] + t.greenFromCb[cb]) >> 16, t.blueFromCb[cb]};
}

inline void Put(uint8_t* out, const YCbCrTables& t, int luma, const Chroma& c, uint8_t alpha) {
    out[0] = t.Clamp(luma + c.blue);
    out[1] = t.Clamp(luma + c.green);
    out[2] = t.Clamp(luma + c.red);
    out[3] = alpha;
}

// One row. cb and cr point at the chroma sample of the row's first pixel; with halved chroma,
// `odd` says that the first pixel is the right one of its pair.
template <bool kHalf, bool kAlpha>
void ConvertRow(uint8_t* out, const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, const uint8_t* alpha,
                int width, bool odd, const YCbCrTables& t) {
    auto alphaAt = [&](int x) -> uint8_t { return kAlpha ? alpha[x] : uint8_t(255); };
    if constexpr (kHalf) {
        int x = 0;
        if (odd && width > 0) {
            Put(out, t, luma[0], ChromaAt(t, *cb++, *cr++), alphaAt(0));
            x = 1;
        }
        for (; x + 1 < width; x += 2) {
            const Chroma c = ChromaAt(t, *cb++, *cr++);
            Put(out + x * 4, t, luma[x], c, alphaAt(x));
            Put(out + x * 4 + 4, t, luma[x + 1], c, alphaAt(x + 1));
        }
        if (x < width) Put(out + x * 4, t, luma[x], ChromaAt(t, *cb, *cr), alphaAt(x));
    } else {
        for (int x = 0; x < width; ++x)
            Put(out + x * 4, t, luma[x], ChromaAt(t, cb[x], cr[x]), alphaAt(x));
    }
}

template <bool kHalf, bool kAlpha>
void ConvertRows(ISurface& target, const YCbCrPicture& p, const YCbCrPicture* alpha, int width, int height) {
    const YCbCrTables& t = GetYCbCrTables();
    const int chromaX = p.x >> p.xShift;
    const bool odd = (p.x & p.xShift) != 0;
    for (int y = 0; y < height; ++y) {
        uint8_t* out = target.GetRow(y);
        const int lumaRow = p.y + y;
        const int chromaRow = lumaRow >> p.yShift;
        const uint8_t* luma = p.luma.data + ptrdiff_t(lumaRow) * p.luma.stride + p.x;
        const uint8_t* cb = p.cb.data + ptrdiff_t(chromaRow) * p.cb.stride + chromaX;
        const uint8_t* cr = p.cr.data + ptrdiff_t(chromaRow) * p.cr.stride + chromaX;
        const uint8_t* a = nullptr;
        if constexpr (kAlpha) a = alpha->luma.data + ptrdiff_t(alpha->y + y) * alpha->luma.stride + alpha->x;
        ConvertRow<kHalf, kAlpha>(out, luma, cb, cr, a, width, odd, t);
    }
}

} // namespace

const YCbCrTables& GetYCbCrTables() {
    static const YCbCrTables tables = BuildTables();
    return tables;
}

bool YCbCrPicture::IsInsidePlanes() const {
    if (xShift < 0 || xShift > 1 || yShift < 0 || yShift > 1 || width <= 0 || height <= 0) return false;
    if (!PlaneHolds(luma, x, y, width, height)) return false;
    // The chroma samples of the first and last pixel of each direction.
    const int cx = x >> xShift;
    const int cy = y >> yShift;
    const int cw = ((x + width - 1) >> xShift) - cx + 1;
    const int ch = ((y + height - 1) >> yShift) - cy + 1;
    return PlaneHolds(cb, cx, cy, cw, ch) && PlaneHolds(cr, cx, cy, cw, ch);
}

void ConvertYCbCr(ISurface& target, const YCbCrPicture& picture, const YCbCrPicture* alpha) {
    if (target.GetFormat() == SURFACE_A8 || target.GetRow(0) == nullptr || !picture.IsInsidePlanes()) return;
    if (alpha != nullptr && (alpha->width != picture.width || alpha->height != picture.height ||
                             !PlaneHolds(alpha->luma, alpha->x, alpha->y, alpha->width, alpha->height)))
        return;
    const int width = std::min(target.GetWidth(), picture.width);
    const int height = std::min(target.GetHeight(), picture.height);
    const bool half = picture.xShift == 1;
    if (alpha != nullptr) {
        if (half)
            ConvertRows<true, true>(target, picture, alpha, width, height);
        else
            ConvertRows<false, true>(target, picture, alpha, width, height);
    } else {
        if (half)
            ConvertRows<true, false>(target, picture, nullptr, width, height);
        else
            ConvertRows<false, false>(target, picture, nullptr, width, height);
    }
}

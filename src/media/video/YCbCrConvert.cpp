/*
 * Turns Y'CbCr pictures into 32-bit B, G, R, A rows through tables built once, and copies a
 * picture's visible rectangle out of decoder buffers. ConvertYCbCr checks every rectangle against
 * its planes, then ConvertRows walks the target rows, computing chroma terms once per chroma row
 * and writing pixels with PutRow, eight at a time under SSE2 with a scalar tail. CopyPicture
 * starts its copy at the first chroma sample, so a copied picture keeps its chroma phase and
 * converts as the source would.
 */
#include "media/video/YCbCrConvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Worked bounds: c = 255 gives red 178 and blue 225, while c = 0 gives red -180 and blue -227.
// Green lies in -134..135, so every Y' + term sum lies in -227..480, inside both int16 and the
// clamp table.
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
    // Index i stands for the sum i - 512, so the 1280 entries cover -512..767.
    for (int i = 0; i < 1280; ++i)
        tables.clampTable[i] = uint8_t(std::clamp(i - YCbCrTables::kClampBias, 0, 255));
    return tables;
}

// Compared as x <= plane.width - width, so no sum x + width is formed. A null plane never holds
// anything.
bool PlaneHolds(const YCbCrPlane& plane, int x, int y, int width, int height) {
    return plane.data != nullptr && x >= 0 && y >= 0 && width >= 0 && height >= 0 &&
           x <= plane.width - width && y <= plane.height - height;
}

// The chroma terms of one row, per pixel: red, green and blue, as the tables give them.
struct RowTerms {
    std::vector<int16_t> red;
    std::vector<int16_t> green;
    std::vector<int16_t> blue;
};

// cb and cr already point at chroma column chromaX. Example: p.x = 5 and xShift 1 give chromaX 2
// and phase 1, so pixel 0 (luma 5) reads sample 0 and pixel 1 (luma 6) reads sample 1, which are
// chroma columns 2 and 3.
void ComputeTerms(const uint8_t* cb, const uint8_t* cr, int width, int xShift, int phase,
                  const YCbCrTables& t, RowTerms& terms) {
    for (int x = 0; x < width; ++x) {
        const int c = (x + phase) >> xShift;
        terms.red[size_t(x)] = int16_t(t.redFromCr[cr[c]]);
        terms.green[size_t(x)] = int16_t((t.greenFromCr[cr[c]] + t.greenFromCb[cb[c]]) >> 16);
        terms.blue[size_t(x)] = int16_t(t.blueFromCb[cb[c]]);
    }
}

// One row of pixels from luma and the row's terms. The sums lie within the clamp table's
// range, where saturating them to 0..255 (packus) gives what the table gives.
void PutRow(uint8_t* __restrict out, const uint8_t* __restrict luma, const RowTerms& terms,
            const uint8_t* __restrict alpha, int width, const YCbCrTables& t) {
    const int16_t* red = terms.red.data();
    const int16_t* green = terms.green.data();
    const int16_t* blue = terms.blue.data();
    int x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i opaque = _mm_set1_epi8(char(0xFF));
    // Eight luma bytes are widened to int16 and added to each term. The packus saturation matches
    // the table clamp because the sums stay in range. Interleaving B with G and R with A, then
    // pairing those 16-bit units, gives B, G, R, A for 8 pixels in 32 bytes.
    for (; x + 8 <= width; x += 8) {
        const __m128i y =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + x)), zero);
        auto channel = [&](const int16_t* term) {
            const __m128i sum = _mm_add_epi16(y, _mm_loadu_si128(reinterpret_cast<const __m128i*>(term + x)));
            return _mm_packus_epi16(sum, sum);
        };
        const __m128i a =
            alpha != nullptr ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(alpha + x)) : opaque;
        const __m128i blueGreen = _mm_unpacklo_epi8(channel(blue), channel(green));
        const __m128i redAlpha = _mm_unpacklo_epi8(channel(red), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_unpacklo_epi16(blueGreen, redAlpha));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4 + 16),
                         _mm_unpackhi_epi16(blueGreen, redAlpha));
    }
#endif
    // Finishes the width % 8 remainder, or the whole row without SSE2.
    for (; x < width; ++x) {
        const int y = luma[x];
        out[x * 4] = t.Clamp(y + blue[x]);
        out[x * 4 + 1] = t.Clamp(y + green[x]);
        out[x * 4 + 2] = t.Clamp(y + red[x]);
        out[x * 4 + 3] = alpha != nullptr ? alpha[x] : uint8_t(255);
    }
}

void ConvertRows(ISurface& target, const YCbCrPicture& p, const YCbCrPicture* alpha, int width, int height) {
    const YCbCrTables& t = GetYCbCrTables();
    const int chromaX = p.x >> p.xShift;
    const int phase = p.x - (chromaX << p.xShift);
    RowTerms terms{std::vector<int16_t>(size_t(width)), std::vector<int16_t>(size_t(width)),
                   std::vector<int16_t>(size_t(width))};
    // -1 matches no chroma row, so the first row always computes its terms. With yShift 1, luma
    // rows 4 and 5 both map to chroma row 2.
    int termsRow = -1;
    for (int y = 0; y < height; ++y) {
        const int lumaRow = p.y + y;
        const int chromaRow = lumaRow >> p.yShift;
        // Rows that share a chroma row (4:2:0) share its terms.
        if (chromaRow != termsRow) {
            ComputeTerms(p.cb.data + ptrdiff_t(chromaRow) * p.cb.stride + chromaX,
                         p.cr.data + ptrdiff_t(chromaRow) * p.cr.stride + chromaX, width, p.xShift, phase, t,
                         terms);
            termsRow = chromaRow;
        }
        const uint8_t* a = nullptr;
        // Alpha reads row y of its own rectangle, which may lie elsewhere in its plane than the
        // picture's.
        if (alpha != nullptr) a = alpha->luma.data + ptrdiff_t(alpha->y + y) * alpha->luma.stride + alpha->x;
        PutRow(target.GetRow(y), p.luma.data + ptrdiff_t(lumaRow) * p.luma.stride + p.x, terms, a, width, t);
    }
}

} // namespace

const YCbCrTables& GetYCbCrTables() {
    // A function-local static, so the tables are built on first call, once, and thread-safely.
    static const YCbCrTables tables = BuildTables();
    return tables;
}

bool YCbCrPicture::IsInsidePlanes() const {
    if (xShift < 0 || xShift > 1 || yShift < 0 || yShift > 1 || width <= 0 || height <= 0) return false;
    if (!PlaneHolds(luma, x, y, width, height)) return false;
    // The chroma samples of the first and last pixel of each direction.
    const int cx = x >> xShift;
    const int cy = y >> yShift;
    // Example: x = 5, width 4, xShift 1 gives cx 2 and a last column of 8 >> 1 = 4, so cw is 3.
    const int cw = ((x + width - 1) >> xShift) - cx + 1;
    const int ch = ((y + height - 1) >> yShift) - cy + 1;
    return PlaneHolds(cb, cx, cy, cw, ch) && PlaneHolds(cr, cx, cy, cw, ch);
}

namespace {

YCbCrPlane CopyPlane(const YCbCrPlane& source, int x, int y, int width, int height,
                     std::vector<uint8_t>& storage) {
    // The copy is packed with stride equal to width. The returned plane points into storage and is
    // valid only while that vector is unchanged.
    storage.resize(size_t(width) * size_t(height));
    for (int row = 0; row < height; ++row)
        std::memcpy(storage.data() + size_t(row) * size_t(width),
                    source.data + ptrdiff_t(y + row) * source.stride + x, size_t(width));
    return {storage.data(), width, width, height};
}

} // namespace

bool CopyPicture(const YCbCrPicture& source, YCbCrFrame& frame, bool lumaOnly) {
    YCbCrPicture& copy = frame.picture;
    // Reset first, so a failed copy leaves null planes, which ConvertYCbCr then refuses.
    copy = YCbCrPicture{};
    copy.xShift = source.xShift;
    copy.yShift = source.yShift;
    copy.width = source.width;
    copy.height = source.height;
    // Only luma is copied, with its rectangle at 0, 0 and no chroma planes.
    if (lumaOnly) {
        if (!PlaneHolds(source.luma, source.x, source.y, source.width, source.height)) return true;
        copy.luma = CopyPlane(source.luma, source.x, source.y, source.width, source.height, frame.luma);
        return false;
    }
    if (!source.IsInsidePlanes()) return true;
    // The copy starts at the first chroma sample, so a rectangle at an odd place keeps its
    // phase against the chroma.
    const int cx = source.x >> source.xShift;
    const int cy = source.y >> source.yShift;
    copy.x = source.x - (cx << source.xShift);
    copy.y = source.y - (cy << source.yShift);
    const int cw = ((source.x + source.width - 1) >> source.xShift) - cx + 1;
    const int ch = ((source.y + source.height - 1) >> source.yShift) - cy + 1;
    // Continuing the example: luma is copied from column 4 with width 5, and copy.x is 1, so the
    // rectangle sits at phase 1 against chroma columns 2..4.
    copy.luma = CopyPlane(source.luma, source.x - copy.x, source.y - copy.y, copy.x + source.width,
                          copy.y + source.height, frame.luma);
    copy.cb = CopyPlane(source.cb, cx, cy, cw, ch, frame.cb);
    copy.cr = CopyPlane(source.cr, cx, cy, cw, ch, frame.cr);
    return false;
}

void ConvertYCbCr(ISurface& target, const YCbCrPicture& picture, const YCbCrPicture* alpha) {
    // Only 32-bit targets are written. A null first row means the target has no pixels.
    if (target.GetFormat() == SURFACE_A8 || target.GetRow(0) == nullptr || !picture.IsInsidePlanes()) return;
    if (alpha != nullptr && (alpha->width != picture.width || alpha->height != picture.height ||
                             !PlaneHolds(alpha->luma, alpha->x, alpha->y, alpha->width, alpha->height)))
        return;
    // Only the top-left overlap is converted, and any part of the picture beyond the target is
    // left out.
    const int width = std::min(target.GetWidth(), picture.width);
    const int height = std::min(target.GetHeight(), picture.height);
    ConvertRows(target, picture, alpha, width, height);
}

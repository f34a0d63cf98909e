/*
 * Runs a recorded layer composite onto a target. It picks one per-row kernel from GetLayerRows, or
 * one whole-rectangle blitter, from four things: the blend mode, the opacity, whether the cache
 * carries alpha, and whether the target is the opaque 32-bit format. It then applies that choice
 * over the composite's rectangle, cut to an optional limit. Pictures drawn with holes are run only
 * over the cache's covered runs. A copy with a faded opaque picture over the same pixels can
 * instead go through one cross-fade kernel, and the checks that admit such a pair mirror the
 * branches RunLayerComposite takes for each alone.
 */
#include "render/software/LayerComposite.h"

#include <algorithm>
#include <functional>

#include "render/software/LayerKernels.h"

namespace {

// Calls op for every horizontal run of cache pixels with non-zero alpha inside r.
void ForEachCoveredRun(ISurface& cache, const BlitRect& r, const std::function<void(const BlitRect&)>& op) {
    // A cache that is not 4 bytes per pixel or has no rows yields no runs, so the composite draws
    // nothing.
    cache.Lock();
    if (cache.GetBytesPerPixel() != 4 || cache.GetRow(0) == nullptr) return;
    const int x0 = std::max(r.srcX, 0);
    const int x1 = std::min(r.srcX + r.width, cache.GetWidth());
    const int y0 = std::max(r.srcY, 0);
    const int y1 = std::min(r.srcY + r.height, cache.GetHeight());
    for (int y = y0; y < y1; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(cache.GetRow(y));
        int x = x0;
        while (x < x1) {
            // Skip transparent pixels, then take the longest run of covered ones; alpha is the top
            // byte of each 32-bit pixel.
            while (x < x1 && (row[x] >> 24) == 0)
                ++x;
            const int start = x;
            while (x < x1 && (row[x] >> 24) != 0)
                ++x;
            // An empty run only happens when the skip reached the row's end, which then ends the
            // loop.
            if (x == start) continue;
            BlitRect run;
            run.srcX = start;
            run.srcY = y;
            // The run keeps r's source-to-target shift: with srcX 5 and dstX 100, a run starting
            // at cache column 12 lands at target column 107.
            run.dstX = r.dstX + (start - r.srcX);
            run.dstY = r.dstY + (y - r.srcY);
            run.width = x - start;
            run.height = 1;
            run.notEmpty = true;
            op(run);
        }
    }
}

// The normal blend, as the composites tell it apart from the added, multiplied, screened
// and colour-keyed ones.
bool IsPlainBlend(int blendMode) {
    // Every other mode, BLEND_NORMAL included, falls to the default branches of
    // RunLayerComposite's switches.
    return blendMode != BLEND_ADD && blendMode != BLEND_MULTIPLY && blendMode != BLEND_SCREEN &&
           blendMode != BLEND_COLORKEY;
}

// The part of r whose target pixels lie inside `limit`.
BlitRect LimitTo(const BlitRect& r, const TRect<int>& limit) {
    BlitRect out;
    // Right and bottom are inclusive, like the limit's. For r at dstX 10, width 100, and a limit
    // of columns 50 to 79, x0 is 50 and x1 is 79, so 30 columns remain and srcX moves on by 40.
    const int x0 = std::max(r.dstX, limit.left);
    const int y0 = std::max(r.dstY, limit.top);
    const int x1 = std::min(r.dstX + r.width - 1, limit.right);
    const int y1 = std::min(r.dstY + r.height - 1, limit.bottom);
    if (!r.notEmpty || x0 > x1 || y0 > y1) return out;
    out.srcX = r.srcX + (x0 - r.dstX);
    out.srcY = r.srcY + (y0 - r.dstY);
    out.dstX = x0;
    out.dstY = y0;
    out.width = x1 - x0 + 1;
    out.height = y1 - y0 + 1;
    out.notEmpty = true;
    return out;
}

} // namespace

bool LayerComposite::CopiesOverAll(int targetFormat, int targetWidth, int targetHeight) const {
    if (!cache) return false;
    // A plain copy covers the target whatever the formats, provided it lands at the origin with
    // exactly the target's size.
    if (plainCopy)
        return rect.dstX == 0 && rect.dstY == 0 && rect.width == targetWidth && rect.height == targetHeight;
    // An opaque picture at full opacity in the normal blend onto an opaque target is a plain copy.
    return targetFormat == SURFACE_RGB32 && cache->GetFormat() == SURFACE_RGB32 && IsPlainBlend(blendMode) &&
           opacity == 255 && rect.dstX == 0 && rect.dstY == 0 && rect.width == targetWidth &&
           rect.height == targetHeight;
}

namespace {

// Whether running the composite onto an opaque target copies its 32-bit pixels as they are.
bool CopiesPixels(const LayerComposite& c) {
    // Mirrors RunLayerComposite's BlitCopy branch; the 4-byte check is there because the
    // cross-fade kernel reads 32-bit pixels.
    if (c.plainCopy) return c.cache->GetBytesPerPixel() == 4;
    return c.cache->GetFormat() == SURFACE_RGB32 && IsPlainBlend(c.blendMode) && c.opacity >= 255;
}

// Whether running it onto an opaque target is normalOpacityOnto1 over its pixels.
bool LaysOpaqueOver(const LayerComposite& c) {
    // Mirrors the branch of RunLayerComposite that picks normalOpacityOnto1.
    return !c.plainCopy && c.cache->GetFormat() == SURFACE_RGB32 && !c.opaqueWithHoles &&
           IsPlainBlend(c.blendMode) && c.opacity < 255;
}

} // namespace

bool RunCrossFadeComposites(ISurface& target, const LayerComposite& under, const LayerComposite& over,
                            const TRect<int>* limit) {
    if (!under.cache || !over.cache || target.GetFormat() != SURFACE_RGB32) return false;
    if (!CopiesPixels(under) || !LaysOpaqueOver(over)) return false;
    const BlitRect u = limit != nullptr ? LimitTo(under.rect, *limit) : under.rect;
    const BlitRect o = limit != nullptr ? LimitTo(over.rect, *limit) : over.rect;
    // Both must land on exactly the same target pixels after the limit; anything else is left to
    // two separate runs.
    if (!u.notEmpty || !o.notEmpty || u.dstX != o.dstX || u.dstY != o.dstY || u.width != o.width ||
        u.height != o.height) {
        return false;
    }
    BlitRows from, onto;
    // from pairs the target rows with under's pixels, and onto pairs them with over's; the target
    // pointer and size must agree so one row call serves both.
    if (!PrepareBlitRows(target, *under.cache, u, 4, from) ||
        !PrepareBlitRows(target, *over.cache, o, 4, onto) || from.dst != onto.dst ||
        from.width != onto.width || from.height != onto.height) {
        return false;
    }
    const CrossFadeRowFn row = GetLayerRows().crossFadeOnto1;
    const int opacity = std::clamp(over.opacity, 0, 255);
    for (int y = 0; y < onto.height; ++y) {
        row(reinterpret_cast<uint32_t*>(onto.dst + ptrdiff_t(y) * onto.dstPitch),
            reinterpret_cast<const uint32_t*>(from.src + ptrdiff_t(y) * from.srcPitch),
            reinterpret_cast<const uint32_t*>(onto.src + ptrdiff_t(y) * onto.srcPitch), onto.width, opacity);
    }
    return true;
}

void RunLayerComposite(ISurface& target, const LayerComposite& composite, const TRect<int>* limit) {
    if (!composite.cache) return;
    const BlitRect r = limit != nullptr ? LimitTo(composite.rect, *limit) : composite.rect;
    if (!r.notEmpty) return;
    ISurface& s = *composite.cache;
    // A plain copy ignores blend, key, opacity and formats.
    if (composite.plainCopy) {
        BlitCopy(target, s, r);
        return;
    }
    const int targetFormat = target.GetFormat();
    if (!IsColourFormat(targetFormat) || !IsColourFormat(s.GetFormat())) return;
    // A picture drawn with holes counts as opaque here: its alpha only picks which pixels
    // ForEachCoveredRun hands on.
    const bool alpha = s.GetFormat() == SURFACE_ARGB32 && !composite.opaqueWithHoles;
    const int o = composite.opacity;
    const bool full = o == 255;
    const uint32_t key = composite.colorKey;
    const LayerRowFunctions& rows = GetLayerRows();
    // op captures target, s, o and key by reference and is only called below, while these locals
    // still live; the kernel pointer is captured by value.
    std::function<void(const BlitRect&)> op;
    auto rowsOp = [&](LayerRowFn fn) {
        op = [&, fn](const BlitRect& b) { RunBlitRows(fn, target, s, b, o, key); };
    };
    auto blitOp = [&](void (*fn)(ISurface&, ISurface&, const BlitRect&)) {
        op = [&, fn](const BlitRect& b) { fn(target, s, b); };
    };
    auto blitOpacityOp = [&](void (*fn)(ISurface&, ISurface&, const BlitRect&, int)) {
        op = [&, fn](const BlitRect& b) { fn(target, s, b, o); };
    };

    // The Onto1 row kernels keep the opaque target's alpha byte; for other targets the Onto2
    // kernels weigh the source against the target's alpha and return opaque pixels.
    if (targetFormat == SURFACE_RGB32) {
        switch (composite.blendMode) {
        case BLEND_ADD:
            if (!alpha)
                rowsOp(full ? rows.addOnto1 : rows.addOpacityOnto1);
            else
                rowsOp(full ? rows.addAlphaOnto1 : rows.addAlphaOpacityOnto1);
            break;
        case BLEND_MULTIPLY:
            if (!alpha)
                rowsOp(full ? rows.multiplyOnto1 : rows.multiplyOpacityOnto1);
            else
                rowsOp(full ? rows.multiplyAlphaOnto1 : rows.multiplyAlphaOpacityOnto1);
            break;
        case BLEND_SCREEN:
            if (!alpha)
                rowsOp(full ? rows.screenOnto1 : rows.screenOpacityOnto1);
            else if (full)
                rowsOp(rows.screenAlphaOnto1);
            else
                blitOpacityOp(BlitScreenAlphaOpacityOntoOpaque);
            break;
        case BLEND_COLORKEY: rowsOp(full ? rows.colorKeyOnto1 : rows.colorKeyOpacityOnto1); break;
        default:
            if (!alpha) full ? blitOp(BlitCopy) : rowsOp(rows.normalOpacityOnto1);
            // The rows of BlitAlphaOntoOpaque's formula that pass over transparent pixels.
            else
                rowsOp(full ? rows.alphaOntoOpaque : rows.normalAlphaOpacityOnto1);
            break;
        }
    } else {
        switch (composite.blendMode) {
        case BLEND_ADD:
            if (!alpha)
                full ? rowsOp(rows.addOnto2) : blitOpacityOp(BlitAddOpacity);
            else
                full ? blitOp(BlitAddAlpha) : blitOpacityOp(BlitAddAlphaOpacity);
            break;
        case BLEND_MULTIPLY:
            if (!alpha)
                full ? rowsOp(rows.multiplyOnto2) : blitOpacityOp(BlitMultiplyOpacity);
            else
                full ? blitOp(BlitMultiplyAlpha) : blitOpacityOp(BlitMultiplyAlphaOpacity);
            break;
        case BLEND_SCREEN:
            if (!alpha)
                full ? rowsOp(rows.screenOnto2) : blitOpacityOp(BlitScreenOpacity);
            else
                full ? blitOp(BlitScreenAlpha) : blitOpacityOp(BlitScreenAlphaOpacity);
            break;
        // With opacity, the keyed blitter gets the key as an int; at full opacity the
        // colorKeyOnto2 kernel tests it per pixel.
        case BLEND_COLORKEY:
            // Keyed while drawing: the picture, which other layers may share, is never changed.
            if (full)
                rowsOp(rows.colorKeyOnto2);
            else
                op = [&](const BlitRect& b) { BlitColorKeyOpacity(target, s, b, static_cast<int>(key), o); };
            break;
        default:
            if (!alpha)
                full ? blitOp(BlitOpaque) : blitOpacityOp(BlitNormalOpacity);
            else
                full ? blitOp(BlitNormalAlpha) : blitOpacityOp(BlitNormalAlphaOpacity);
            break;
        }
    }
    // With holes, op runs once per covered one-row run, so target pixels under uncovered cache
    // pixels stay as they are.
    if (composite.opaqueWithHoles)
        ForEachCoveredRun(s, r, op);
    else
        op(r);
}

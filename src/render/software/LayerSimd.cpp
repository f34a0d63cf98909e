/*
 * Hands out a vector row set only when the processor reports every extension that set is compiled
 * for, trying the wider AVX-512 set before AVX2, so callers get null and keep the plain rows
 * otherwise.
 */
#include "render/software/LayerSimd.h"

#include "render/software/ProcessorFeatures.h"

namespace {

// The extensions each vector set is compiled for.
bool Supports(LayerSimdWidth width) {
    using F = ProcessorFeature;
    switch (width) {
    case LayerSimdWidth::Avx2: return ProcessorHas({F::Avx2});
    case LayerSimdWidth::Avx512: return ProcessorHas({F::Avx512F, F::Avx512Bw});
    }
    return false;
}

} // namespace

const LayerSimdRows* GetLayerSimdRowsFor(LayerSimdWidth width) {
    if (!Supports(width)) return nullptr;
    // Either getter still returns null where its file was not built for this processor family.
    return width == LayerSimdWidth::Avx2 ? GetLayerAvx2Rows() : GetLayerAvx512Rows();
}

const LayerSimdRows* GetLayerSimdRows() {
    if (const LayerSimdRows* rows = GetLayerSimdRowsFor(LayerSimdWidth::Avx512)) return rows;
    return GetLayerSimdRowsFor(LayerSimdWidth::Avx2);
}

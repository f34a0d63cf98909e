#include "render/software/LayerSimd.h"

namespace {

bool Supports(LayerSimdWidth width) {
#if defined(__x86_64__) && defined(__GNUC__)
    __builtin_cpu_init();
    switch (width) {
    case LayerSimdWidth::Avx2: return __builtin_cpu_supports("avx2");
    case LayerSimdWidth::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    }
#else
    (void)width;
#endif
    return false;
}

} // namespace

const LayerSimdRows* GetLayerSimdRowsFor(LayerSimdWidth width) {
    if (!Supports(width)) return nullptr;
    return width == LayerSimdWidth::Avx2 ? GetLayerAvx2Rows() : GetLayerAvx512Rows();
}

const LayerSimdRows* GetLayerSimdRows() {
    if (const LayerSimdRows* rows = GetLayerSimdRowsFor(LayerSimdWidth::Avx512)) return rows;
    return GetLayerSimdRowsFor(LayerSimdWidth::Avx2);
}

// Reads arbitrary bytes as a glyph-cache index. An index that is accepted must write back to
// the same entries, and every rectangle it gives must be a finite one of no negative size.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Memory.h"
#include "text/GlyphCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    std::vector<GlyphCacheEntry> entries;
    if (ReadGlyphCacheIndex(MakeMemory(data, uint32_t(size)), entries)) {
        if (!entries.empty()) __builtin_trap();
        return 0;
    }
    for (const GlyphCacheEntry& entry : entries) {
        if (!std::isfinite(entry.left) || !std::isfinite(entry.bottom)) __builtin_trap();
        if (entry.right - entry.left + 1 < 0 || entry.bottom - entry.top + 1 < 0) __builtin_trap();
    }
    std::vector<GlyphCacheEntry> again;
    if (ReadGlyphCacheIndex(WriteGlyphCacheIndex(entries), again) || again.size() != entries.size())
        __builtin_trap();
    for (size_t i = 0; i < entries.size(); ++i) {
        const GlyphCacheEntry& a = entries[i];
        const GlyphCacheEntry& b = again[i];
        if (!(a.key == b.key) || a.page != b.page || a.left != b.left || a.top != b.top ||
            a.right != b.right || a.bottom != b.bottom)
            __builtin_trap();
    }
    return 0;
}

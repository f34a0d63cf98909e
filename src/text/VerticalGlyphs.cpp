/*
 * Reads the vertical-writing single substitutions ("vert" and "vrt2") of an OpenType GSUB table
 * into a map from glyph to vertical glyph, and classifies characters for vertical layout. Every
 * table read goes through TableReader, whose ok flag latches on the first out-of-range read; each
 * walker checks it after reading and stops. ReadVerticalSubstitutions follows the header to the
 * feature and lookup lists, FeatureLookups gathers a tag's lookups, ReadFeature opens their
 * subtables and ForEachCovered walks each coverage table. One step count, shared by both features,
 * caps the glyphs visited.
 */
#include "text/VerticalGlyphs.h"

#include <set>
#include <vector>

#include "text/Font.h"

namespace {

// Big-endian reads that fail (ok = false) instead of leaving the table.
struct TableReader {
    // Start and length of the table; every offset passed to the reads counts from data.
    const uint8_t* data;
    size_t size;
    // Stays false after any failed read until a caller resets it.
    bool ok = true;

    uint32_t U16(size_t at) {
        // Written as size - at so that at + 2 cannot overflow; e.g. size 10 with at 9 fails
        // because only one byte is left.
        if (at > size || size - at < 2) {
            ok = false;
            return 0;
        }
        return (uint32_t(data[at]) << 8) | data[at + 1];
    }
    // A failed half reads as 0 and clears ok, so callers test ok rather than the value.
    uint32_t U32(size_t at) { return (U16(at) << 16) | U16(at + 2); }
};

// Enough for every glyph of a font many times over; keeps overlapping ranges from running long.
constexpr size_t kMaxSteps = size_t(1) << 20;

// Calls visit(glyph, coverage index) for each glyph of a coverage table.
template <typename Visit> void ForEachCovered(TableReader& in, size_t coverage, size_t& steps, Visit visit) {
    const uint32_t format = in.U16(coverage);
    const uint32_t count = in.U16(coverage + 2);
    if (!in.ok) return;
    // Format 1 lists glyphs and the coverage index is the list position; format 2 lists ranges;
    // any other format visits nothing.
    if (format == 1) {
        for (uint32_t i = 0; i < count && steps < kMaxSteps; ++i, ++steps) {
            const uint32_t glyph = in.U16(coverage + 4 + 2 * size_t(i));
            if (!in.ok) return;
            visit(glyph, i);
        }
    } else if (format == 2) {
        for (uint32_t r = 0; r < count && in.ok; ++r) {
            const size_t record = coverage + 4 + 6 * size_t(r);
            const uint32_t start = in.U16(record);
            const uint32_t end = in.U16(record + 2);
            const uint32_t first = in.U16(record + 4);
            if (!in.ok) return;
            for (uint32_t glyph = start; glyph <= end && steps < kMaxSteps; ++glyph, ++steps)
                visit(glyph, first + (glyph - start));
        }
    }
}

// Adds the substitutions of one single-substitution subtable to forms; emplace keeps the first
// form found for a glyph.
void ReadSingleSubstitution(TableReader& in, size_t subtable, size_t& steps,
                            std::unordered_map<uint32_t, uint32_t>& forms) {
    const uint32_t format = in.U16(subtable);
    const size_t coverage = subtable + in.U16(subtable + 2);
    if (!in.ok) return;
    if (format == 1) {
        const uint32_t delta = in.U16(subtable + 4);
        if (!in.ok) return;
        ForEachCovered(in, coverage, steps,
                       [&](uint32_t glyph, uint32_t) { forms.emplace(glyph, (glyph + delta) & 0xFFFF); });
    } else if (format == 2) {
        const uint32_t count = in.U16(subtable + 4);
        if (!in.ok) return;
        ForEachCovered(in, coverage, steps, [&](uint32_t glyph, uint32_t index) {
            // Coverage indices past the subtable's own count of forms are skipped.
            if (index >= count) return;
            const uint32_t form = in.U16(subtable + 6 + 2 * size_t(index));
            if (in.ok) forms.emplace(glyph, form);
        });
    }
}

// The lookup indices of every feature tagged `tag`.
std::set<uint32_t> FeatureLookups(TableReader& in, size_t featureList, const char* tag) {
    // A set, so a lookup named by several records with this tag is read once, in ascending index
    // order.
    std::set<uint32_t> lookups;
    const uint32_t count = in.U16(featureList);
    for (uint32_t i = 0; i < count && in.ok; ++i) {
        const size_t record = featureList + 2 + 6 * size_t(i);
        const uint32_t recordTag = in.U32(record);
        // The tag is packed big-endian to compare with the stored 4-byte tag; tag must hold at
        // least four characters.
        const uint32_t wanted = (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
                                (uint32_t(uint8_t(tag[2])) << 8) | uint8_t(tag[3]);
        if (recordTag != wanted) continue;
        // The feature offset counts from the feature list; its lookup count sits 2 bytes in.
        const size_t feature = featureList + in.U16(record + 4);
        const uint32_t lookupCount = in.U16(feature + 2);
        for (uint32_t k = 0; k < lookupCount; ++k) {
            const uint32_t index = in.U16(feature + 4 + 2 * size_t(k));
            if (!in.ok) break;
            lookups.insert(index);
        }
    }
    return lookups;
}

void ReadFeature(TableReader& in, size_t featureList, size_t lookupList, const char* tag, size_t& steps,
                 std::unordered_map<uint32_t, uint32_t>& forms) {
    const uint32_t lookupCount = in.U16(lookupList);
    for (uint32_t index : FeatureLookups(in, featureList, tag)) {
        if (!in.ok) break;
        // Indices past the lookup list's count are skipped.
        if (index >= lookupCount) continue;
        const size_t lookup = lookupList + in.U16(lookupList + 2 + 2 * size_t(index));
        const uint32_t type = in.U16(lookup);
        const uint32_t subtableCount = in.U16(lookup + 4);
        for (uint32_t s = 0; s < subtableCount && in.ok; ++s) {
            size_t subtable = lookup + in.U16(lookup + 6 + 2 * size_t(s));
            uint32_t subtableType = type;
            if (type == 7) { // extension: the real subtable lies at a 32-bit offset
                subtableType = in.U16(subtable + 2);
                subtable += in.U32(subtable + 4);
            }
            // Only lookup type 1, whether direct or reached through an extension, is read; other
            // types add nothing.
            if (in.ok && subtableType == 1) ReadSingleSubstitution(in, subtable, steps, forms);
        }
    }
}

} // namespace

void ReadVerticalSubstitutions(const uint8_t* table, size_t size,
                               std::unordered_map<uint32_t, uint32_t>& forms) {
    if (table == nullptr) return;
    TableReader in{table, size};
    const size_t featureList = in.U16(6);
    const size_t lookupList = in.U16(8);
    // A header too short for both offsets, or a zero offset, reads nothing.
    if (!in.ok || featureList == 0 || lookupList == 0) return;
    size_t steps = 0;
    ReadFeature(in, featureList, lookupList, "vert", steps, forms);
    // ok is reset so a failed read under vert does not stop vrt2; since vert is read first and
    // emplace keeps existing entries, a glyph mapped by both keeps its vert form.
    in.ok = true;
    ReadFeature(in, featureList, lookupList, "vrt2", steps, forms);
}

VerticalPlacement GetVerticalPlacement(uint32_t code, uint32_t codePoint, CharsetKind kind) {
    switch (kind) {
    // Shift_JIS codes above 0xFF are upright and single-byte codes turned; EUC_JP does the same,
    // except that codes with high byte 0x8E are turned.
    case SHIFT_JIS: return code > 0xFF ? VerticalPlacement::UPRIGHT : VerticalPlacement::TURNED;
    case EUC_JP:
        return code > 0xFF && (code >> 8) != 0x8E ? VerticalPlacement::UPRIGHT : VerticalPlacement::TURNED;
    case UTF_8: break;
    }
    // UTF_8 and any other kind fall through to code-point tests: ASCII, e.g. 'A' at 0x41, and the
    // two listed ranges are turned.
    if (codePoint < 0x80 || (codePoint >= 0xFF61 && codePoint <= 0xFFDC) ||
        (codePoint >= 0xFFE8 && codePoint <= 0xFFEE))
        return VerticalPlacement::TURNED;
    const uint32_t sjis = UnicodeToFontCode(codePoint, SHIFT_JIS);
    // Other code points go by their Shift_JIS code: above 0xFF upright, a nonzero single byte
    // turned, and 0 decided by whether the code point is at least 0x1100.
    if (sjis > 0xFF) return VerticalPlacement::UPRIGHT;
    if (sjis != 0) return VerticalPlacement::TURNED;
    return codePoint >= 0x1100 ? VerticalPlacement::UPRIGHT : VerticalPlacement::TURNED;
}

bool TurnsWithLine(uint32_t c) {
    // The ranges are inclusive at both ends.
    return (c >= 0x2010 && c <= 0x2015) || c == 0x2025 || c == 0x2026 || (c >= 0x3008 && c <= 0x3011) ||
           (c >= 0x3014 && c <= 0x301C) || c == 0x30FC || c == 0xFF08 || c == 0xFF09 || c == 0xFF0D ||
           c == 0xFF1D || c == 0xFF3B || c == 0xFF3D || c == 0xFF3F || (c >= 0xFF5B && c <= 0xFF5E);
}

// True for exactly four code points.
bool MovesToUpperRight(uint32_t c) { return c == 0x3001 || c == 0x3002 || c == 0xFF0C || c == 0xFF0E; }

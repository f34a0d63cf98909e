/*
 * Builds a small big-endian OpenType GSUB table by hand and checks that ReadVerticalSubstitutions
 * collects the single substitutions of its 'vert' and 'vrt2' features into a map, including one
 * reached through an extension lookup. The same table cut at every length may give only entries of
 * the full result, and with a coverage range widened over every glyph ID it must still end with a
 * bounded map. A second test checks which characters stand upright in vertical text for Shift_JIS,
 * EUC-JP and UTF-8 codes, and which turn with the line or move to the upper right.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/VerticalGlyphs.h"

namespace {

// Big-endian table bytes with offsets patched in afterwards.
struct Table {
    std::string bytes;
    // Appends a big-endian 16-bit value and returns where it starts, so the field can be patched
    // later with Set16.
    size_t U16(uint32_t value) {
        bytes += char(value >> 8);
        bytes += char(value & 0xFF);
        return bytes.size() - 2;
    }
    void U32(uint32_t value) {
        U16(value >> 16);
        U16(value & 0xFFFF);
    }
    void Tag(const char* tag) { bytes.append(tag, 4); }
    // Overwrites two bytes already written; offsets are filled in this way once the data they
    // point to has been placed.
    void Set16(size_t at, size_t value) {
        bytes[at] = char(value >> 8);
        bytes[at + 1] = char(value & 0xFF);
    }
    void Set32(size_t at, size_t value) {
        Set16(at, value >> 16);
        Set16(at + 2, value & 0xFFFF);
    }
};

// 'vert' with a format-1 substitution (10, 11 -> +100) and, behind an extension lookup, a
// format-2 one (20-22 -> 200-202); 'vrt2' moves 10 and 30 by +500.
std::string VerticalTable() {
    Table t;
    // Version 1.0, then three placeholder offsets to the script, feature and lookup lists, all
    // counted from the table's start.
    t.U32(0x00010000);
    const size_t scriptListField = t.U16(0);
    const size_t featureListField = t.U16(0);
    const size_t lookupListField = t.U16(0);
    t.Set16(scriptListField, t.U16(0)); // no scripts

    // Feature list: a count of 2, then tag and offset records whose offsets count from the list's
    // start.
    const size_t featureList = t.U16(2);
    t.Set16(featureListField, featureList);
    t.Tag("vert");
    const size_t vertOffset = t.U16(0);
    t.Tag("vrt2");
    const size_t vrt2Offset = t.U16(0);
    t.Set16(vertOffset, t.bytes.size() - featureList);
    // 'vert': no feature parameters, two lookup indices, 0 and 1.
    t.U16(0), t.U16(2), t.U16(0), t.U16(1);
    t.Set16(vrt2Offset, t.bytes.size() - featureList);
    // 'vrt2': no parameters, one lookup index, 2.
    t.U16(0), t.U16(1), t.U16(2);

    const size_t lookupList = t.U16(3);
    t.Set16(lookupListField, lookupList);
    // Lookup offsets count from the lookup list's start.
    const size_t lookupOffsets[3] = {t.U16(0), t.U16(0), t.U16(0)};
    // Writes format 1, a coverage offset from the subtable's start and the delta, then a format-1
    // coverage listing the glyphs, so each glyph maps to glyph + delta.
    auto singleFormat1 = [&](std::initializer_list<uint32_t> glyphs, uint32_t delta) {
        const size_t subtable = t.U16(1);
        const size_t coverageField = t.U16(0);
        t.U16(delta);
        t.Set16(coverageField, t.bytes.size() - subtable);
        t.U16(1), t.U16(uint32_t(glyphs.size()));
        for (uint32_t glyph : glyphs)
            t.U16(glyph);
    };
    // Lookup 0: single substitution, format 1.
    size_t lookup = t.bytes.size();
    t.Set16(lookupOffsets[0], lookup - lookupList);
    // Lookup type 1, no flags, one subtable whose offset counts from the lookup's start.
    t.U16(1), t.U16(0), t.U16(1);
    size_t subtableField = t.U16(0);
    t.Set16(subtableField, t.bytes.size() - lookup);
    singleFormat1({10, 11}, 100);
    // Lookup 1: an extension holding a format-2 single substitution.
    lookup = t.bytes.size();
    t.Set16(lookupOffsets[1], lookup - lookupList);
    // Type 7 is the extension lookup; its subtable holds format 1, the inner lookup type 1 and a
    // 32-bit offset counted from the extension subtable itself.
    t.U16(7), t.U16(0), t.U16(1);
    subtableField = t.U16(0);
    const size_t extension = t.bytes.size();
    t.Set16(subtableField, extension - lookup);
    t.U16(1), t.U16(1);
    const size_t extensionOffset = t.bytes.size();
    t.U32(0);
    const size_t subtable = t.bytes.size();
    t.Set32(extensionOffset, subtable - extension);
    t.U16(2);
    const size_t coverageField = t.U16(0);
    // Format 2 lists the substitutes by coverage index: 200, 201, 202.
    t.U16(3), t.U16(200), t.U16(201), t.U16(202);
    t.Set16(coverageField, t.bytes.size() - subtable);
    // Coverage format 2: one range from 20 to 22 with first coverage index 0, so 20, 21 and 22 map
    // to 200, 201 and 202.
    t.U16(2), t.U16(1), t.U16(20), t.U16(22), t.U16(0);
    // Lookup 2 ('vrt2'): format 1 again.
    lookup = t.bytes.size();
    t.Set16(lookupOffsets[2], lookup - lookupList);
    t.U16(1), t.U16(0), t.U16(1);
    subtableField = t.U16(0);
    t.Set16(subtableField, t.bytes.size() - lookup);
    singleFormat1({10, 30}, 500);
    return t.bytes;
}

TEST(VerticalGlyphsTest, ReadsVertThenVrt2Substitutions) {
    const std::string table = VerticalTable();
    std::unordered_map<uint32_t, uint32_t> forms;
    ReadVerticalSubstitutions(reinterpret_cast<const uint8_t*>(table.data()), table.size(), forms);
    // Glyph 10 is in both features and keeps the 'vert' result 110; 30, only in 'vrt2', gets 530.
    const std::unordered_map<uint32_t, uint32_t> expected = {{10, 110}, {11, 111}, {20, 200},
                                                             {21, 201}, {22, 202}, {30, 530}};
    EXPECT_EQ(forms, expected);

    // Every cut-short table gives part of that and never reads past its end.
    for (size_t length = 0; length < table.size(); ++length) {
        std::unordered_map<uint32_t, uint32_t> partial;
        const std::string cut = table.substr(0, length);
        // Any entry a cut table yields must match the full result; which entries it yields is not
        // checked.
        ReadVerticalSubstitutions(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), partial);
        for (const auto& [glyph, form] : partial)
            EXPECT_EQ(expected.at(glyph), form);
    }
    // A coverage range that claims every glyph many times over ends in bounded time.
    std::string greedy = table;
    // Finds the format-2 coverage range by its start and end glyphs, 20 and 22, as big-endian
    // bytes.
    const size_t range = greedy.find(std::string("\0\x14\0\x16", 4));
    ASSERT_NE(range, std::string::npos);
    greedy[range - 2] = '\xFF'; // range count: 65535 records, read from whatever follows
    // The range now runs from glyph 0 to 65535.
    greedy.replace(range, 4, std::string("\0\0\xFF\xFF", 4));
    forms.clear();
    ReadVerticalSubstitutions(reinterpret_cast<const uint8_t*>(greedy.data()), greedy.size(), forms);
    // There are 65536 glyph IDs, so the map cannot hold more entries than that.
    EXPECT_LE(forms.size(), 65536u);
}

TEST(VerticalGlyphsTest, FullWidthCharactersStandUpright) {
    struct Case {
        uint32_t code;
        uint32_t codePoint;
        CharsetKind kind;
        VerticalPlacement placement;
    };
    const auto up = VerticalPlacement::UPRIGHT;
    const auto turned = VerticalPlacement::TURNED;
    const Case cases[] = {
        {0x82A0, 0x3042, SHIFT_JIS, up},   {0x41, 0x41, SHIFT_JIS, turned},
        {0xB1, 0xFF71, SHIFT_JIS, turned}, {0xA4A2, 0x3042, EUC_JP, up},
        {0x8EB1, 0xFF71, EUC_JP, turned},  {0x3042, 0x3042, UTF_8, up},
        {0x41, 0x41, UTF_8, turned},       {0xFF71, 0xFF71, UTF_8, turned},
        {0x3B1, 0x3B1, UTF_8, up},                                      // Greek is two bytes in Shift_JIS
        {0xE9, 0xE9, UTF_8, turned},       {0xAC00, 0xAC00, UTF_8, up}, // Hangul: beyond Shift_JIS
        {0x1F600, 0x1F600, UTF_8, up},
    };
    // The first value is the code in the given charset, the second the Unicode code point;
    // half-width katakana turns in all three charsets, while Greek, Hangul and the emoji stand
    // upright in UTF-8.
    for (const Case& c : cases)
        EXPECT_EQ(GetVerticalPlacement(c.code, c.codePoint, c.kind), c.placement) << std::hex << c.codePoint;
    EXPECT_TRUE(TurnsWithLine(0x300C));  // 「
    EXPECT_TRUE(TurnsWithLine(0x30FC));  // ー
    EXPECT_FALSE(TurnsWithLine(0x3042)); // あ
    // 0x3001 moves to the upper right, while 0x300C, which turns with the line, does not.
    EXPECT_TRUE(MovesToUpperRight(0x3001));
    EXPECT_FALSE(MovesToUpperRight(0x300C));
}

} // namespace

/*
 * Tests that check CFontProperty, a text style, against its attribute parser, its escaped text
 * form and its tagged and untagged archive layouts, including the old version 0 and 1 records.
 * Most cases start from Unusual(), where every field differs from the defaults, so a step that
 * writes, reads or copies the wrong field shows up as a difference. ReadTextForm and the Layout
 * builder supply the expected data: the first splits the text form back into attributes, and the
 * second lays out archive bytes and tag offsets by hand. FromAttributes, ToPropertyString,
 * Serialize and Deserialize are each checked on their own and then combined in round trips.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/Serializer.h"
#include "core/TextEncoding.h"
#include "core/TextHelpers.h"
#include "text/FontProperty.h"

namespace {

using Attributes = CFontProperty::Attributes;

// "ソ": its second byte is the backslash, which a byte-wise split would take for an escape.
const std::string kSjisSo = "\x83\x5C";

std::string ToText(const CFontProperty& p) { return p.ToPropertyString(); }

// A style whose every field differs from the defaults.
CFontProperty Unusual() {
    // Each field gets a value that survives both the text form and the archive exactly, so round
    // trips can compare with operator==.
    CFontProperty p;
    p.left = 10.5f;
    p.top = -4;
    p.width = 600;
    p.height = 200;
    p.entireanchorx = 3;
    p.entireanchory = 4;
    p.anchorcenter = false;
    // 128/255 prints as opacity 128 in the text form, and reading 128 back gives the same float,
    // so the text round trip stays exact.
    p.entirealpha = float(128.0 / 255.0);
    p.entirexscale = 1.5f;
    p.entireyscale = 0.25f;
    p.entirerotate = 90;
    p.layermode = BLEND_SCREEN;
    p.visible = false;
    p.alpha = 0.5f;
    p.xscale = 2;
    p.yscale = 3;
    p.rotate = -45;
    // The face ends in kSjisSo, so every text round trip must keep the 0x5C trail byte together
    // with its lead byte.
    p.face = "Face" + kSjisSo;
    p.rubyface = "Ruby";
    p.size = 30;
    p.shadow = 2;
    p.outline = 3;
    p.rubysize = 12;
    p.rubyshadow = 4;
    p.rubyoutline = 5;
    p.spacetop = 1;
    p.spacemiddle = 2;
    p.spacebottom = 3;
    p.kerning = 1.25f;
    p.rubykerning = -1;
    p.color = 0x123456;
    p.shadowcolor = 0xABCDEF;
    p.outlinecolor = 0x010203;
    p.align = TextAlign::EQUALIZE;
    p.style = BOLD | STRIKEOUT;
    p.vertical = true;
    p.hung = false;
    // Set to 1 so that comparisons and copies that leave out overflow are caught.
    p.overflow = 1;
    return p;
}

// Stored opacities of 1.0 print as 255 and scales of 1.0 print as 100, which is why the golden
// line holds 255 and 100 where the fields hold 1.
TEST(FontProperty, DefaultsAreTheDocumentedStyle) {
    const CFontProperty p;
    EXPECT_EQ(p.overflow, 0);
    // Every field through the text form, in one golden line.
    const std::string face = kDefaultFontFace;
    EXPECT_EQ(ToText(p),
              "font,left,0,top,0,width,640,height,480,entirealpha,255,entireanchorx,0,entireanchory,0,"
              "entirerotate,0,alpha,255,rotate,0,size,24,shadow,0,outline,0,rubysize,8,rubyshadow,0,"
              "rubyoutline,0,spacetop,0,spacemiddle,0,spacebottom,0,kerning,0,rubykerning,0,overflow,0,"
              "entirexscale,100,entireyscale,100,xscale,100,yscale,100,color,0xFFFFFF,shadowcolor,0x0,"
              "outlinecolor,0x0,face," +
                  face + ",rubyface," + face +
                  ",anchorcenter,1,visible,1,vertical,0,hung,1,layermode,normal,align,left,style,");
    // The fields the text form does not show exactly.
    EXPECT_EQ(p.layermode, BLEND_NORMAL);
    EXPECT_EQ(p.align, TextAlign::LEFT);
    EXPECT_EQ(p.style, 0u);
    // Exact float equality is intended: the default opacity must be exactly 1.0, not a value that
    // only prints as 255.
    EXPECT_EQ(p.entirealpha, 1.0f);
    EXPECT_EQ(p.alpha, 1.0f);

    // The default face is the Shift_JIS name of the system font, 13 bytes.
    EXPECT_EQ(face.size(), 13u);
    // The face is stored in Shift_JIS bytes, so it is converted before it is compared with the
    // UTF-8 literal.
    EXPECT_EQ(SjisToUtf8(face), "ＭＳ ゴシック");
    EXPECT_EQ(DefaultFontFace(UTF_8), "ＭＳ ゴシック");
    EXPECT_EQ(DefaultFontFace(SHIFT_JIS), face);
    EXPECT_EQ(p.rubyface, face);
}

// One attribute applied to a style with non-default fields: the expected style is that style
// with `change` applied, so a conversion that touches another field fails too.
struct AttributeCase {
    const char* key;
    const char* value;
    // Applied to a fresh Unusual() copy to build the expected style; an empty lambda means the
    // attribute must leave the style unchanged.
    std::function<void(CFontProperty&)> change;
};

class FontPropertyAttribute : public ::testing::TestWithParam<AttributeCase> {};

// The attribute is applied to a style that already holds non-default values, so a key that falls
// back to a default, or that changes a neighbouring field, makes the equality check fail.
TEST_P(FontPropertyAttribute, SetsOnlyItsField) {
    const AttributeCase& c = GetParam();
    CFontProperty p = Unusual();
    // A single-entry attribute map, read as Shift_JIS, so a face with a 0x5C trail byte is not
    // split.
    p.FromAttributes({{c.key, c.value}}, SHIFT_JIS);
    CFontProperty expected = Unusual();
    c.change(expected);
    EXPECT_EQ(p, expected) << c.key << "=\"" << c.value << "\"\n got " << ToText(p) << "\n want "
                           << ToText(expected);
}

// Traced examples: "7e1px" reads as 70 and "0x10" as 16, because atof accepts exponents and hex;
// "1,5" stops at the comma and gives 1. "123456789" as hex is larger than 32 bits and gives
// 0xFFFFFFFF rather than the wrapped 0x23456789. Sizes and widths below 0 become 0, and those
// above the limits become kMaxFontSize, kMaxShadow or kMaxOutline.
const AttributeCase kAttributeCases[] = {
    // Decimal numbers as atof reads them: a numeric prefix, 0 without one.
    {"left", "12.5", [](CFontProperty& e) { e.left = 12.5f; }},
    {"top", " -3", [](CFontProperty& e) { e.top = -3; }},
    {"width", "abc", [](CFontProperty& e) { e.width = 0; }},
    {"height", "7e1px", [](CFontProperty& e) { e.height = 70; }},
    {"entireanchorx", "0x10", [](CFontProperty& e) { e.entireanchorx = 16; }},
    {"entireanchory", "", [](CFontProperty& e) { e.entireanchory = 0; }},
    {"entirerotate", "1,5", [](CFontProperty& e) { e.entirerotate = 1; }},
    {"rotate", "+30", [](CFontProperty& e) { e.rotate = 30; }},
    {"spacetop", "4.25", [](CFontProperty& e) { e.spacetop = 4.25f; }},
    {"spacemiddle", "-1", [](CFontProperty& e) { e.spacemiddle = -1; }},
    {"spacebottom", ".5", [](CFontProperty& e) { e.spacebottom = 0.5f; }},
    {"kerning", "-1.5", [](CFontProperty& e) { e.kerning = -1.5f; }},
    {"rubykerning", "2", [](CFontProperty& e) { e.rubykerning = 2; }},
    // Opacities are 0-255, scales percentages.
    {"entirealpha", "255", [](CFontProperty& e) { e.entirealpha = 1; }},
    {"alpha", "128", [](CFontProperty& e) { e.alpha = float(128.0 / 255.0); }},
    {"alpha", "x", [](CFontProperty& e) { e.alpha = 0; }},
    {"xscale", "150", [](CFontProperty& e) { e.xscale = 1.5f; }},
    {"yscale", "abc", [](CFontProperty& e) { e.yscale = 0; }},
    {"entirexscale", "50", [](CFontProperty& e) { e.entirexscale = 0.5f; }},
    {"entireyscale", "1e999",
     [](CFontProperty& e) { e.entireyscale = std::numeric_limits<float>::infinity(); }},
    // Pixel counts as atoi reads them, kept to the ranges the glyph atlas can hold.
    {"size", "32", [](CFontProperty& e) { e.size = 32; }},
    {"size", "12px", [](CFontProperty& e) { e.size = 12; }},
    {"size", "x", [](CFontProperty& e) { e.size = 0; }},
    {"size", "-5", [](CFontProperty& e) { e.size = 0; }},
    {"size", "256", [](CFontProperty& e) { e.size = CTextProperty::kMaxFontSize; }},
    {"size", "4294967297", [](CFontProperty& e) { e.size = CTextProperty::kMaxFontSize; }},
    {"shadow", "3", [](CFontProperty& e) { e.shadow = 3; }},
    {"shadow", "-1", [](CFontProperty& e) { e.shadow = 0; }},
    {"shadow", "65", [](CFontProperty& e) { e.shadow = CTextProperty::kMaxShadow; }},
    {"outline", "1", [](CFontProperty& e) { e.outline = 1; }},
    {"outline", "-2147483648", [](CFontProperty& e) { e.outline = 0; }},
    {"outline", "33", [](CFontProperty& e) { e.outline = CTextProperty::kMaxOutline; }},
    {"rubysize", "300", [](CFontProperty& e) { e.rubysize = CTextProperty::kMaxFontSize; }},
    {"rubyshadow", "-3", [](CFontProperty& e) { e.rubyshadow = 0; }},
    {"rubyoutline", "1000", [](CFontProperty& e) { e.rubyoutline = CTextProperty::kMaxOutline; }},
    // The page-break choice as a signed number.
    {"overflow", "-7", [](CFontProperty& e) { e.overflow = -7; }},
    {"overflow", "no", [](CFontProperty& e) { e.overflow = 0; }},
    // Colours as strtoul with base 16, "0x" optional.
    {"color", "ff0000", [](CFontProperty& e) { e.color = 0xff0000; }},
    {"color", "0xff0000", [](CFontProperty& e) { e.color = 0xff0000; }},
    {"shadowcolor", "0XaBc", [](CFontProperty& e) { e.shadowcolor = 0xabc; }},
    {"outlinecolor", "zz", [](CFontProperty& e) { e.outlinecolor = 0; }},
    {"color", "123456789", [](CFontProperty& e) { e.color = 0xFFFFFFFF; }},
    // Faces are taken byte for byte.
    {"face", "\x82\xA0,\\", [](CFontProperty& e) { e.face = "\x82\xA0,\\"; }},
    {"rubyface", "", [](CFontProperty& e) { e.rubyface.clear(); }},
    // Flags as atoi: anything that reads as 0 is false.
    {"anchorcenter", "1", [](CFontProperty& e) { e.anchorcenter = true; }},
    {"visible", "2", [](CFontProperty& e) { e.visible = true; }},
    {"vertical", "0", [](CFontProperty& e) { e.vertical = false; }},
    {"vertical", "yes", [](CFontProperty& e) { e.vertical = false; }},
    {"hung", " 1", [](CFontProperty& e) { e.hung = true; }},
    // Enumerations: exact words; others leave the field.
    {"layermode", "add", [](CFontProperty& e) { e.layermode = BLEND_ADD; }},
    {"layermode", "multiply", [](CFontProperty& e) { e.layermode = BLEND_MULTIPLY; }},
    {"layermode", "normal", [](CFontProperty& e) { e.layermode = BLEND_NORMAL; }},
    {"layermode", "colorkey", [](CFontProperty&) {}},
    {"layermode", "ADD", [](CFontProperty&) {}},
    {"align", "center", [](CFontProperty& e) { e.align = TextAlign::CENTER; }},
    {"align", "right", [](CFontProperty& e) { e.align = TextAlign::RIGHT; }},
    {"align", "left", [](CFontProperty& e) { e.align = TextAlign::LEFT; }},
    {"align", "middle", [](CFontProperty&) {}},
    // Unknown keys change nothing.
    {"fontsize", "99", [](CFontProperty&) {}},
};

// Each entry in kAttributeCases becomes its own test instance, so one bad key does not hide the
// others.
INSTANTIATE_TEST_SUITE_P(Keys, FontPropertyAttribute, ::testing::ValuesIn(kAttributeCases));

struct StyleCase {
    const char* value;
    CharsetKind charset;
    uint32_t style;
    // Expected values for both the main width and the ruby width, because a style word sets both
    // pairs together.
    uint32_t shadow, outline; // also expected of the ruby widths
};

class FontPropertyStyle : public ::testing::TestWithParam<StyleCase> {};

// Starts with UNDERLINE set and widths of 3 and 2, so the test shows that a style value replaces
// the whole bit set, and changes the widths only when it holds a decoration word.
TEST_P(FontPropertyStyle, SetsBitsAndDecoration) {
    const StyleCase& c = GetParam();
    CFontProperty p;
    p.style = UNDERLINE;
    p.shadow = p.rubyshadow = 3;
    p.outline = p.rubyoutline = 2;
    p.FromAttributes({{"style", c.value}}, c.charset);
    EXPECT_EQ(p.style, c.style) << c.value;
    EXPECT_EQ(p.shadow, c.shadow) << c.value;
    EXPECT_EQ(p.rubyshadow, c.shadow) << c.value;
    EXPECT_EQ(p.outline, c.outline) << c.value;
    EXPECT_EQ(p.rubyoutline, c.outline) << c.value;
}

// Words match exactly: "Bold" and "bold " set nothing, and empty or unknown words are skipped.
// "outline" gives outline 1 and shadow 0, "shadow" gives the reverse, "outline_shadow" or both
// words give 1 and 1, and "single" gives 0 and 0. An empty value still clears UNDERLINE but keeps
// the widths.
INSTANTIATE_TEST_SUITE_P(
    Words, FontPropertyStyle,
    ::testing::Values(StyleCase{"bold,italic", SHIFT_JIS, BOLD | ITALIC, 3, 2},
                      StyleCase{"strikeout,,nonsense,underline", SHIFT_JIS, STRIKEOUT | UNDERLINE, 3, 2},
                      StyleCase{"", SHIFT_JIS, 0, 3, 2}, StyleCase{"Bold", SHIFT_JIS, 0, 3, 2},
                      StyleCase{"bold ", SHIFT_JIS, 0, 3, 2}, StyleCase{"outline", SHIFT_JIS, 0, 0, 1},
                      StyleCase{"bold,shadow", SHIFT_JIS, BOLD, 1, 0},
                      StyleCase{"outline_shadow", SHIFT_JIS, 0, 1, 1},
                      StyleCase{"shadow,outline", SHIFT_JIS, 0, 1, 1},
                      StyleCase{"single", SHIFT_JIS, 0, 0, 0},
                      StyleCase{"italic,single,bold", SHIFT_JIS, ITALIC | BOLD, 0, 0},
                      // A comma right after a Shift_JIS lead byte belongs to that character.
                      StyleCase{"\x81,bold", SHIFT_JIS, 0, 3, 2}, StyleCase{"\x81,bold", UTF_8, BOLD, 3, 2}));

// A decoration word in "style" decides the widths even when explicit shadow or rubyoutline keys
// are in the same attribute map. Here shadow 5 ends as 0 and rubyoutline 4 ends as 1.
TEST(FontProperty, StyleDecorationOverridesWidthsOfTheSameTag) {
    CFontProperty p;
    p.FromAttributes({{"shadow", "5"}, {"rubyoutline", "4"}, {"style", "outline"}}, SHIFT_JIS);
    EXPECT_EQ(p.shadow, 0u);
    EXPECT_EQ(p.rubyoutline, 1u);
}

TEST(FontProperty, TextFormPieces) {
    CFontProperty p;
    p.left = 0.1f; // nine significant digits show the float's error
    p.top = -2.5f;
    p.width = 1e10f;
    p.alpha = float(128.0 / 255.0);
    p.xscale = 1.5f;
    p.color = 0xff0000;
    p.overflow = -1;
    // The bits are set out of order, but the text form always lists them as bold, italic,
    // underline, strikeout, as the ends_with check below expects.
    p.style = STRIKEOUT | BOLD | UNDERLINE | ITALIC;
    p.layermode = BLEND_COLORKEY;
    // 7 is not a named alignment, so the text form must leave out the align piece entirely rather
    // than print a number.
    p.align = TextAlign(7);
    const std::string text = ToText(p);
    for (const char* piece : {",left,0.100000001,", ",top,-2.5,", ",width,1e+10,", ",alpha,128,",
                              ",xscale,150,", ",color,0xFF0000,", ",overflow,-1,"})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << " in " << text;
    // No piece for colour key or an unknown alignment; the style words joined by "\,".
    EXPECT_EQ(text.find("layermode"), std::string::npos);
    EXPECT_EQ(text.find("align"), std::string::npos);
    // Commas inside the style value are escaped as "\," so that the outer comma split keeps the
    // style as one value.
    EXPECT_TRUE(text.ends_with(",hung,1,style,bold\\,italic\\,underline\\,strikeout")) << text;

    p.layermode = BLEND_ADD;
    p.align = TextAlign::EQUALIZE;
    EXPECT_TRUE(
        ToText(p).ends_with(",layermode,add,align,equalize,style,bold\\,italic\\,underline\\,strikeout"));
    p.layermode = BLEND_SCREEN;
    p.align = TextAlign::CENTER;
    EXPECT_NE(ToText(p).find(",layermode,screen,align,center,"), std::string::npos);
}

// The text form read back the way the "tag" tag splits a property string.
CFontProperty ReadTextForm(const std::string& text, CharsetKind charset) {
    // Splitting with the charset keeps a Shift_JIS character whose trail byte is 0x5C, rather than
    // treating that byte as an escape.
    const std::vector<std::string> pieces = SplitStringEscaped(text, ",", "\\", charset);
    // The text form is "font" followed by key/value pairs, so the piece count must be odd.
    EXPECT_EQ(pieces.size() % 2, 1u);
    EXPECT_EQ(pieces.at(0), "font");
    Attributes attributes;
    // The bound i + 1 < size stops at the last full pair, so a dangling key is never read past the
    // end.
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        attributes[pieces[i]] = pieces[i + 1];
    CFontProperty read;
    read.FromAttributes(attributes, charset);
    return read;
}

TEST(FontProperty, TextFormReadsBackAsTheSameStyle) {
    // The Shift_JIS face holds a 0x5C trail byte, which a charset-aware split keeps.
    const CFontProperty p = Unusual();
    // Both directions are checked: every field of Unusual() and every default survive writing and
    // reading the text form.
    EXPECT_EQ(ReadTextForm(ToText(p), SHIFT_JIS), p) << ToText(p);
    EXPECT_EQ(ReadTextForm(ToText(CFontProperty()), SHIFT_JIS), CFontProperty());
}

TEST(FontProperty, NumbersDoNotDependOnTheLocale) {
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8"}) {
        // Only LC_NUMERIC is changed. The first installed locale with a decimal comma is used, and
        // a failed setlocale leaves the current locale in place.
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    }
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma is installed";
    CFontProperty p;
    // Under a decimal-comma locale, "12.5" must still read as 12.5 and "1,5" as 1, so parsing
    // cannot depend on the C locale functions' decimal point. Alpha 127.5 divided by 255 gives
    // exactly 0.5.
    p.FromAttributes({{"left", "12.5"}, {"top", "1,5"}, {"alpha", "127.5"}}, SHIFT_JIS);
    const std::string text = ToText(p);
    // The locale goes back to "C" before any expectation runs, so later tests do not inherit the
    // comma locale.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(p.left, 12.5f);
    EXPECT_EQ(p.top, 1.0f);
    EXPECT_EQ(p.alpha, 0.5f);
    EXPECT_NE(text.find(",left,12.5,top,1,"), std::string::npos) << text;
    EXPECT_NE(text.find(",alpha,127.5,"), std::string::npos) << text;
}

TEST(FontProperty, CopiesOwnTheirFieldsAndCompareEveryField) {
    CFontProperty original = Unusual();
    CFontProperty copy(original);
    EXPECT_EQ(copy, original);
    copy.face += "x";
    EXPECT_EQ(original.face, "Face" + kSjisSo);
    EXPECT_FALSE(copy == original);

    // overflow belongs to CFontProperty and not to the CTextProperty base, so this checks that
    // operator== compares it too.
    copy = original;
    copy.overflow = 0;
    EXPECT_FALSE(copy == original) << "overflow is part of the style's value";

    // The style part alone: what a text layer holds, and a style built back from it.
    CTextProperty layerStyle;
    // The assignment keeps only the CTextProperty part of the style; overflow is dropped.
    layerStyle = original;
    EXPECT_EQ(layerStyle, static_cast<const CTextProperty&>(original));
    // The rebuilt style equals original, whose overflow is 1, only with the second argument; the
    // one-argument form below gives overflow 0.
    const CFontProperty rebuilt(layerStyle, 1);
    EXPECT_EQ(rebuilt, original);
    EXPECT_EQ(CFontProperty(layerStyle).overflow, 0);
}

// ---- archives ----

MemoryPtr Write(CFontProperty p, bool untagged) {
    // Writes the style as object 4. Read must open the same object id to find it.
    CSerializer writer;
    writer.SetUntagged(untagged);
    writer.WriteObject(p, 4);
    return writer.Finish();
}

// Starts from the given style, so fields the archive does not overwrite keep their earlier values
// and show up in comparisons. Open and read calls signal success by returning false.
CFontProperty Read(const MemoryPtr& memory, bool untagged, CFontProperty p = CFontProperty()) {
    CSerializer reader;
    reader.SetUntagged(untagged);
    EXPECT_FALSE(reader.OpenForRead(memory));
    EXPECT_FALSE(reader.ReadObject(p, 4));
    return p;
}

class FontPropertyArchive : public ::testing::TestWithParam<bool> {};

TEST_P(FontPropertyArchive, RoundTripKeepsEveryField) {
    const CFontProperty p = Unusual();
    EXPECT_EQ(Read(Write(p, GetParam()), GetParam()), p);
    // Reads the defaults into a style that already holds Unusual() values, so every field must be
    // written and read back rather than left over.
    EXPECT_EQ(Read(Write(CFontProperty(), GetParam()), GetParam(), p), CFontProperty());
}

// The name generator labels the instances Tagged and Untagged instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(TaggedAndUntagged, FontPropertyArchive, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Untagged" : "Tagged"; });

// Little-endian bytes of the expected data area, with the offset of each tag.
struct Layout {
    std::vector<uint8_t> bytes;
    std::vector<std::pair<uint32_t, uint32_t>> tags;
    // Records the tag together with the current byte count, which is the offset where the value
    // written next will start.
    void Mark(uint32_t tag) { tags.emplace_back(tag, uint32_t(bytes.size())); }
    void U32(uint32_t tag, uint32_t v) {
        Mark(tag);
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    }
    // Copies the float's bits unchanged and writes them as a little-endian 32-bit word.
    void F32(uint32_t tag, float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(tag, v);
    }
    void Byte(uint32_t tag, uint8_t v) {
        Mark(tag);
        bytes.push_back(v);
    }
    void Str(uint32_t tag, const std::string& s) {
        U32(tag, uint32_t(s.size())); // the tag points at the length
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
};

// The expected archive is built field by field in write order, which is not tag order. Version 2
// comes first under tag 35. Sizes and widths are 32-bit, bools are single bytes, and enums are
// 32-bit numbers.
TEST(FontProperty, ArchiveFieldsHaveTheirTagsWidthsAndOrder) {
    const CFontProperty p = Unusual();
    Layout l;
    // The version number the current writer stores.
    l.U32(35, 2);
    l.F32(3, p.left), l.F32(4, p.top), l.F32(5, p.width), l.F32(6, p.height);
    l.F32(10, p.entirealpha);
    l.F32(7, p.entireanchorx), l.F32(8, p.entireanchory);
    l.Byte(9, 0);
    l.F32(11, p.entirexscale), l.F32(12, p.entireyscale), l.F32(13, p.entirerotate);
    l.U32(14, 4);
    l.Byte(15, 0);
    l.F32(16, p.alpha), l.F32(17, p.xscale), l.F32(18, p.yscale), l.F32(19, p.rotate);
    l.Str(1, p.face), l.Str(2, p.rubyface);
    l.U32(20, 30), l.U32(37, 2), l.U32(38, 3);
    l.U32(21, 12), l.U32(39, 4), l.U32(40, 5);
    l.F32(22, p.spacetop), l.F32(23, p.spacemiddle), l.F32(24, p.spacebottom);
    l.F32(33, p.kerning), l.F32(34, p.rubykerning);
    l.U32(25, 0x123456), l.U32(26, 0xABCDEF), l.U32(27, 0x010203);
    l.U32(28, 3);
    l.U32(29, BOLD | STRIKEOUT);
    l.Byte(30, 1), l.Byte(31, 0);
    l.U32(36, 1);

    // Both forms must produce the same data bytes; only the tagged form is then searched by tag.
    for (const bool untagged : {false, true}) {
        CSerializer writer;
        writer.SetUntagged(untagged);
        CFontProperty copy = p;
        copy.Serialize(writer); // straight into the root object
        const MemoryPtr memory = writer.Finish();
        // The archive may hold more after the data area, so only the leading bytes are compared.
        ASSERT_GE(memory->GetSize(), l.bytes.size());
        EXPECT_EQ(std::vector<uint8_t>(memory->GetData(), memory->GetData() + l.bytes.size()), l.bytes)
            << (untagged ? "untagged" : "tagged");
        if (untagged) continue;
        CSerializer reader;
        ASSERT_FALSE(reader.OpenForRead(memory));
        // Each seek must land at the offset recorded by Layout; for a string, that is its length
        // prefix.
        for (const auto& [tag, offset] : l.tags) {
            ASSERT_FALSE(reader.SeekField(tag, false)) << "tag " << tag;
            EXPECT_EQ(reader.GetPosition(), offset) << "tag " << tag;
        }
        // SeekField returns true when a tag is absent, and no field uses tag 32.
        EXPECT_TRUE(reader.SeekField(32, false)) << "tag 32 is not used";
    }
}

// Only the version, size and rubyface are written, so Deserialize must leave every other field at
// its Unusual() value rather than reset it.
TEST(FontProperty, MissingFieldsKeepTheirValues) {
    CSerializer writer;
    writer.WriteField(int32_t(2), 35);
    writer.WriteField(uint32_t(40), 20);
    writer.WriteString("Only", 2);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    CFontProperty p = Unusual();
    p.Deserialize(reader);
    CFontProperty expected = Unusual();
    expected.size = 40;
    expected.rubyface = "Only";
    EXPECT_EQ(p, expected);
}

// What damaged or hostile data may hold: nothing out of range reaches the style.
TEST(FontProperty, ArchivedValuesAreKeptInRange) {
    // Each value is outside its range: negatives become 0, larger values become the limits, and
    // unknown layermode or align numbers leave the field as it was (BLEND_SCREEN and EQUALIZE from
    // Unusual()).
    CSerializer writer;
    writer.WriteField(int32_t(2), 35);
    writer.WriteField(int32_t(-1), 20);
    writer.WriteField(int32_t(0x7FFFFFFF), 37);
    writer.WriteField(int32_t(-5), 38);
    writer.WriteField(int32_t(1000), 21);
    writer.WriteField(int32_t(65), 39);
    writer.WriteField(int32_t(33), 40);
    writer.WriteField(int32_t(99), 14);
    writer.WriteField(int32_t(-1), 28);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    CFontProperty p = Unusual();
    p.Deserialize(reader);
    EXPECT_EQ(p.size, 0u);
    EXPECT_EQ(p.shadow, CTextProperty::kMaxShadow);
    EXPECT_EQ(p.outline, 0u);
    EXPECT_EQ(p.rubysize, CTextProperty::kMaxFontSize);
    EXPECT_EQ(p.rubyshadow, CTextProperty::kMaxShadow);
    EXPECT_EQ(p.rubyoutline, CTextProperty::kMaxOutline);
    EXPECT_EQ(p.layermode, BLEND_SCREEN);
    EXPECT_EQ(p.align, TextAlign::EQUALIZE);
}

// Version 1 stores size and rubysize as single bytes and keeps the decoration in style bits. Here
// 0x0A gives style BOLD with shadow 1 and outline 0 on both main and ruby.
TEST(FontProperty, VersionOneHasByteSizesAndDecorationBits) {
    CSerializer writer;
    writer.WriteField(int32_t(1), 35);
    writer.WriteString("Old", 1);
    writer.WriteField(uint8_t(30), 20);
    writer.WriteField(uint8_t(10), 21);
    writer.WriteField(uint32_t(0x0A), 29); // bold and the old shadow bit
    // Tag 37 is skipped for version 1, so the shadow comes from the style bit and not from this 9.
    writer.WriteField(int32_t(9), 37);     // not a field of version 1
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    CFontProperty p = Unusual();
    p.Deserialize(reader);
    CFontProperty expected = Unusual();
    expected.face = "Old";
    expected.size = 30;
    expected.rubysize = 10;
    expected.style = BOLD;
    expected.shadow = expected.rubyshadow = 1;
    expected.outline = expected.rubyoutline = 0;
    EXPECT_EQ(p, expected) << ToText(p);
}

// A version-0 style in the untagged form: every field by position, with the old widths.
std::vector<uint8_t> VersionZeroBytes(uint32_t style) {
    // Version 0 writes positions, opacities and whole numbers as 32-bit integers, and scales as
    // 16.16 fixed point, with size and rubysize in one byte each.
    Layout l;
    l.U32(35, 0);
    l.U32(3, 12), l.U32(4, uint32_t(-3)), l.U32(5, 500), l.U32(6, 300);
    l.U32(10, 128);
    l.U32(7, 5), l.U32(8, 6);
    l.Byte(9, 0);
    // 0x00018000 is 1.5 and 0x00010001 is 1 + 1/65536, which is cut to 1.00. Further on,
    // 0xFFFE8000 is -1.5 and 0x0000FFFF is just under 1, which is cut to 0.99.
    l.U32(11, 0x00018000), l.U32(12, 0x00010001), l.U32(13, 45);
    l.U32(14, 1);
    l.Byte(15, 1);
    l.U32(16, 255), l.U32(17, 0xFFFE8000), l.U32(18, 0x0000FFFF), l.U32(19, uint32_t(-90));
    l.Str(1, "F"), l.Str(2, "R");
    l.Byte(20, 20);
    l.Byte(21, 7);
    l.U32(22, 1), l.U32(23, 2), l.U32(24, 3);
    l.U32(33, 4), l.U32(34, 5);
    l.U32(25, 0xFF), l.U32(26, 0xEE), l.U32(27, 0xDD);
    l.U32(28, 1);
    l.U32(29, style);
    l.Byte(30, 1), l.Byte(31, 0);
    l.U32(36, 0);
    return l.bytes;
}

TEST(FontProperty, VersionZeroConvertsWholeNumbersOpacitiesAndFixedPoint) {
    // Untagged: the data area followed by the table of a bare root object.
    std::vector<uint8_t> bytes = VersionZeroBytes(0x01 | 0x04 | ITALIC);
    const uint32_t dataSize = uint32_t(bytes.size());
    // Little-endian words, as in Layout.
    for (uint32_t v : {1u, 0u, 0u, dataSize}) // one record: start 0, no tags
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    CSerializer reader;
    reader.SetUntagged(true);
    ASSERT_FALSE(reader.OpenForRead(MakeMemory(bytes.data(), uint32_t(bytes.size()))));
    // Starting from Unusual() shows that a version-0 record sets every field, because the
    // expectation below is built from the defaults.
    CFontProperty p = Unusual();
    p.Deserialize(reader);

    CFontProperty expected;
    expected.left = 12, expected.top = -3, expected.width = 500, expected.height = 300;
    expected.entirealpha = float(128.0 / 255.0);
    expected.entireanchorx = 5, expected.entireanchory = 6;
    expected.anchorcenter = false;
    expected.entirexscale = 1.5f;
    expected.entireyscale = 1.0f; // 1 + 1/65536, the fraction cut to hundredths
    expected.entirerotate = 45;
    expected.layermode = BLEND_ADD;
    expected.visible = true;
    expected.alpha = 1;
    expected.xscale = -1.5f;
    // 65535/65536 is about 0.99998, and cutting to hundredths gives 0.99 instead of rounding to 1.
    expected.yscale = 0.99f;
    expected.rotate = -90;
    expected.face = "F", expected.rubyface = "R";
    expected.size = 20, expected.rubysize = 7;
    // Only ITALIC survives into style; the other two low bits are turned into widths, giving
    // outline 1 and shadow 0 on both main and ruby.
    expected.shadow = expected.rubyshadow = 0;
    expected.outline = expected.rubyoutline = 1;
    expected.spacetop = 1, expected.spacemiddle = 2, expected.spacebottom = 3;
    expected.kerning = 4, expected.rubykerning = 5;
    expected.color = 0xFF, expected.shadowcolor = 0xEE, expected.outlinecolor = 0xDD;
    expected.align = TextAlign::CENTER;
    expected.style = ITALIC;
    expected.vertical = true, expected.hung = false;
    expected.overflow = 0;
    EXPECT_EQ(p, expected) << ToText(p);
}

// A tagged archive with no version tag is read as version 0. The one field present is converted
// from fixed point, and missing fields stay unconverted.
TEST(FontProperty, VersionZeroTaggedMissingFieldsStayUnconverted) {
    CSerializer writer;
    // 0x00028000 in 16.16 fixed point is 2 + 0x8000/65536, which is 2.5.
    writer.WriteField(uint32_t(0x00028000), 17); // no version: 0
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    CFontProperty p = Unusual();
    p.Deserialize(reader);
    CFontProperty expected = Unusual();
    expected.xscale = 2.5f;
    // Version 0 had no separate widths: they come from the style bits (none here).
    expected.shadow = expected.rubyshadow = expected.outline = expected.rubyoutline = 0;
    EXPECT_EQ(p, expected) << ToText(p);
}

} // namespace

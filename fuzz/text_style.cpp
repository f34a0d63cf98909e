// Reads arbitrary bytes as a text-style property string, split as the "tag" tag splits its
// data (the first byte chooses the charset kind and an archive form), applies it to a style
// and checks that the style stays in range, survives the tagged and untagged archives
// unchanged and that its text form reads back to the same numbers. The same bytes are then
// read as a damaged archive of a style and checked the same way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/Memory.h"
#include "core/Serializer.h"
#include "core/TextHelpers.h"
#include "text/FontProperty.h"

namespace {

void CheckRanges(const CFontProperty& p) {
    if (p.size > CTextProperty::kMaxFontSize || p.rubysize > CTextProperty::kMaxFontSize) __builtin_trap();
    if (p.shadow > CTextProperty::kMaxShadow || p.rubyshadow > CTextProperty::kMaxShadow) __builtin_trap();
    if (p.outline > CTextProperty::kMaxOutline || p.rubyoutline > CTextProperty::kMaxOutline)
        __builtin_trap();
    if (p.layermode < BLEND_NORMAL || p.layermode > BLEND_SCREEN) __builtin_trap();
    if (int32_t(p.align) < 0 || int32_t(p.align) > int32_t(TextAlign::EQUALIZE)) __builtin_trap();
}

std::vector<uint8_t> Bytes(const MemoryPtr& memory) {
    return {memory->GetData(), memory->GetData() + memory->GetSize()};
}

MemoryPtr Write(CFontProperty& p, bool untagged) {
    CSerializer writer;
    writer.SetUntagged(untagged);
    writer.WriteObject(p, 1);
    return writer.Finish();
}

// Byte-exact comparison through a second write, so NaN fields compare too.
void CheckRoundTrip(CFontProperty& p) {
    for (const bool untagged : {false, true}) {
        const MemoryPtr first = Write(p, untagged);
        CSerializer reader;
        reader.SetUntagged(untagged);
        if (reader.OpenForRead(first)) __builtin_trap();
        CFontProperty read;
        if (reader.ReadObject(read, 1)) __builtin_trap();
        CheckRanges(read);
        if (Bytes(Write(read, untagged)) != Bytes(first)) __builtin_trap();
    }
}

// The "tag" tag's reading: name, then key and value pairs (a repeated key keeps the last).
bool SplitPropertyString(const std::string& text, CharsetKind kind, CFontProperty::Attributes& attributes) {
    const std::vector<std::string> pieces = SplitStringEscaped(text, ",", "\\", kind);
    if (pieces.empty() || pieces.size() % 2 == 0) return true;
    for (size_t i = 1; i + 1 < pieces.size(); i += 2)
        attributes[pieces[i]] = pieces[i + 1];
    return false;
}

// A face that the unescaped text form cannot carry whole.
bool SplitsTheTextForm(const std::string& face) {
    for (const char c : face) {
        const auto b = static_cast<uint8_t>(c);
        if (b == ',' || b == '\\' || b == 0 || b >= 0x80) return true;
    }
    return false;
}

void CheckTextForm(const CFontProperty& p, CharsetKind kind) {
    const std::string text = p.ToPropertyString();
    CFontProperty::Attributes attributes;
    const bool split = SplitPropertyString(text, kind, attributes);
    if (text.rfind("font,", 0) != 0) __builtin_trap();
    if (SplitsTheTextForm(p.face) || SplitsTheTextForm(p.rubyface)) return;
    if (split) __builtin_trap();
    CFontProperty read;
    read.FromAttributes(attributes, kind);
    // Whole numbers, colours, words and flags come back exactly; floats pass through decimals.
    const bool same =
        read.size == p.size && read.shadow == p.shadow && read.outline == p.outline &&
        read.rubysize == p.rubysize && read.rubyshadow == p.rubyshadow && read.rubyoutline == p.rubyoutline &&
        read.overflow == p.overflow && read.color == p.color && read.shadowcolor == p.shadowcolor &&
        read.outlinecolor == p.outlinecolor && read.face == p.face && read.rubyface == p.rubyface &&
        read.align == p.align && (read.layermode == p.layermode || p.layermode == BLEND_COLORKEY) &&
        read.style == (p.style & (BOLD | ITALIC | UNDERLINE | STRIKEOUT)) &&
        read.anchorcenter == p.anchorcenter && read.visible == p.visible && read.vertical == p.vertical &&
        read.hung == p.hung;
    if (!same) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<CharsetKind>(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    CFontProperty::Attributes attributes;
    SplitPropertyString(text, kind, attributes);
    CFontProperty style;
    style.FromAttributes(attributes, kind);
    CheckRanges(style);
    CheckRoundTrip(style);
    CheckTextForm(style, kind);

    // The same bytes as a damaged archive of a style, in the form the first byte chooses.
    const std::pair<SerializerFormat, bool> forms[] = {{TABLE, false}, {INLINE, false}, {TABLE, true}};
    const auto& [format, untagged] = forms[(data[0] / 3) % 3];
    CSerializer reader;
    reader.SetUntagged(untagged);
    // Data that is no archive reads as an empty one.
    (void)reader.Open(format, MakeMemory(data + 1, uint32_t(size - 1)));
    CFontProperty read;
    read.Deserialize(reader);
    CheckRanges(read);
    CheckRoundTrip(read);
    CheckTextForm(read, kind);
    return 0;
}

/*
 * Implements the text functions of the variable tag. Each one reads "source" and its other
 * parameters from the block and writes a string or an integer under "name". Length and substr
 * count in bytes or in characters of the engine's charset, as ReadUnit decides. Find always
 * matches on character boundaries. Substr and convert_encoding check their parameters first and
 * report an error instead of writing. Explode writes an array as name.size and name.0, name.1, …,
 * which is the layout implode reads back.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "context/EngineContext.h"
#include "core/Base64.h"
#include "core/HmacSha1.h"
#include "core/TextEncoding.h"
#include "core/TextHelpers.h"
#include "core/UrlEncoding.h"
#include "script/OrvanteVariables.h"
#include "script/ScriptBlock.h"
#include "tags/VariableFunctions.h"

namespace {

// These messages go to ReportError when substr or convert_encoding rejects its parameters, and
// nothing is written then.
constexpr const char* kNegativeRange = "positionパラメータまたはlengthパラメータに負の値が設定されています。";
constexpr const char* kRangePastEnd =
    "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
constexpr const char* kNoTarget = "変換先文字コード(to)の指定がありません。";
constexpr const char* kNoSource = "変換元(source)の指定がありません。";
constexpr const char* kBadTarget = "変換先文字コード(to)の指定が不正です。";

// "implode" reads at most this many elements: a script's ".size" could otherwise ask for
// billions of separators.
constexpr int32_t kMaxJoinedElements = 1 << 20;

// A missing "mode" or "0" means bytes and "1" means characters. Any other value is Invalid, and
// length and substr then write nothing, so the target variable keeps its old value.
enum class Unit { Bytes, Characters, Invalid };

Unit ReadUnit(const CScriptBlock& block) {
    if (!block.HasParam("mode")) return Unit::Bytes;
    const std::string& mode = block.GetParam("mode");
    if (mode == "0") return Unit::Bytes;
    return mode == "1" ? Unit::Characters : Unit::Invalid;
}

void SetResult(IEngineContext& engine, const CScriptBlock& block, const std::string& value) {
    engine.Variables().SetString(block.GetParam("name"), value);
}

// Length of the character at `pos` of text in `kind`, 0 at its end.
size_t CharAt(const std::string& text, size_t pos, CharsetKind kind) {
    return CharLength(text.data() + pos, text.data() + text.size(), kind);
}

// Byte offset of the first whole-character match of `needle`, or -1. A match must start and
// end on character boundaries, so a Shift_JIS trail byte never matches the search text.
int64_t FindByCharacters(const std::string& text, const std::string& needle, CharsetKind kind) {
    // An empty needle is found at offset 0, even in empty text.
    if (needle.empty()) return 0;
    // pos moves one whole character at a time, so a candidate match can only begin where a
    // character begins. CharAt returning 0 ends the loop at the text's end.
    for (size_t pos = 0, n; (n = CharAt(text, pos, kind)) != 0; pos += n) {
        if (text.compare(pos, needle.size(), needle) != 0) continue;
        // This steps over whole characters from pos. If the last one crosses the needle's end, end
        // goes past pos + size and the match is dropped. Example: a one-byte needle equal to the
        // lead byte of a two-byte Shift_JIS character compares equal, but end reaches pos + 2, not
        // pos + 1.
        size_t end = pos;
        for (size_t m; end < pos + needle.size() && (m = CharAt(text, end, kind)) != 0;)
            end += m;
        if (end == pos + needle.size()) return static_cast<int64_t>(pos);
    }
    return -1;
}

// Appends the UTF-8 form of a code point. Zero, surrogates and values past U+10FFFF, which
// name no character, become U+FFFD as in HTML.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        // Example: U+3042 gives 0xE0|0x03, 0x80|0x01, 0x80|0x02, which is the bytes E3 81 82.
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Letters are digits 10 to 35 in either case. Any other character keeps 36, which no base accepts,
// so it gives -1. Example: 'f' is 15 in base 16 but -1 in base 10.
int DigitValue(char c, int base) {
    int value = 36;
    if (c >= '0' && c <= '9') value = c - '0';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// Only numeric references starting with "&#" are decoded. Every other byte, including named forms
// such as "&amp;", is copied unchanged.
std::string DecodeCharacterReferences(const std::string& source) {
    std::string out;
    size_t pos = 0;
    while (pos < source.size()) {
        if (source.compare(pos, 2, "&#") != 0) {
            out += source[pos++];
            continue;
        }
        // A "&#" with no digits after it leaves code at 0. That becomes U+FFFD, and the following
        // character is still consumed.
        pos += 2;
        int base = 10;
        if (pos < source.size() && (source[pos] == 'x' || source[pos] == 'X')) {
            base = 16;
            ++pos;
        }
        // Values saturate just past the last code point, which is enough to reject them.
        uint32_t code = 0;
        for (int digit; pos < source.size() && (digit = DigitValue(source[pos], base)) >= 0; ++pos)
            code = std::min<uint32_t>(code * base + static_cast<uint32_t>(digit), 0x110000);
        // Example: "&#x41;" gives code 65 and appends "A", and the ';' is skipped below.
        AppendUtf8(out, code);
        // The character after the digits closes the reference, whatever it is.
        if (pos < source.size()) ++pos;
    }
    return out;
}

} // namespace

// With mode 1, a two-byte Shift_JIS character counts once. With bytes it counts twice.
void VarLength(IEngineContext& engine, const CScriptBlock& block) {
    const std::string& source = block.GetParam("source");
    switch (ReadUnit(block)) {
    case Unit::Bytes:
        engine.Variables().SetInt(block.GetParam("name"), static_cast<int32_t>(source.size()));
        break;
    case Unit::Characters:
        engine.Variables().SetInt(block.GetParam("name"),
                                  static_cast<int32_t>(CountCharacters(source, engine.Charset())));
        break;
    case Unit::Invalid: break;
    }
}

// The result is a byte offset, not a character index, or -1 when there is no match. It is written
// in either case.
void VarFind(IEngineContext& engine, const CScriptBlock& block) {
    const int64_t found =
        FindByCharacters(block.GetParam("source"), block.GetParam("string"), engine.Charset());
    engine.Variables().SetInt(block.GetParam("name"), static_cast<int32_t>(found));
}

void VarSubstr(IEngineContext& engine, const CScriptBlock& block) {
    const std::string& source = block.GetParam("source");
    const int64_t position = ParseDecimalInt(block.GetParam("position"));
    const int64_t count = ParseDecimalInt(block.GetParam("length"));
    // Both range checks compare against the byte size of source, whichever unit is chosen later.
    // On failure an error is reported and name is left as it was.
    if (position < 0 || count < 0) return engine.ReportError(block, kNegativeRange);
    if (position + count > static_cast<int64_t>(source.size()))
        return engine.ReportError(block, kRangePastEnd);
    switch (ReadUnit(block)) {
    case Unit::Bytes:
        SetResult(engine, block, source.substr(static_cast<size_t>(position), static_cast<size_t>(count)));
        break;
    case Unit::Characters:
        SetResult(engine, block,
                  SubstringByCharacters(source, static_cast<size_t>(position), static_cast<size_t>(count),
                                        engine.Charset()));
        break;
    case Unit::Invalid: break;
    }
}

// A missing source leaves name untouched. A zero or negative ".size" gives an empty string.
// Example: size 3 holding a, b, c with no delimiter gives "a,b,c".
void VarImplode(IEngineContext& engine, const CScriptBlock& block) {
    if (!block.HasParam("source")) return;
    const std::string& source = block.GetParam("source");
    const std::string separator = block.HasParam("delimiter") ? block.GetParam("delimiter") : ",";
    const int32_t count = std::min(engine.Variables().GetInt(source + ".size"), kMaxJoinedElements);
    std::string joined;
    for (int32_t i = 0; i < count; ++i) {
        if (i != 0) joined += separator;
        joined += engine.Variables().GetString(source + "." + std::to_string(i));
    }
    SetResult(engine, block, joined);
}

// The delimiter defaults to "," and the escape characters to a backslash. The size is written
// first. Elements beyond the new size that were left by an earlier array are not removed.
void VarExplode(IEngineContext& engine, const CScriptBlock& block) {
    if (!block.HasParam("source")) return;
    const std::string separator = block.HasParam("delimiter") ? block.GetParam("delimiter") : ",";
    const std::string escapes = block.HasParam("escape") ? block.GetParam("escape") : "\\";
    const std::vector<std::string> pieces =
        SplitStringEscaped(block.GetParam("source"), separator, escapes, engine.Charset());
    const std::string& name = block.GetParam("name");
    engine.Variables().SetInt(name + ".size", static_cast<int32_t>(pieces.size()));
    for (size_t i = 0; i < pieces.size(); ++i)
        engine.Variables().SetString(name + "." + std::to_string(i), pieces[i]);
}

// "to" is checked before "source", so a block that lacks both reports the missing target.
void VarConvertEncoding(IEngineContext& engine, const CScriptBlock& block) {
    if (!block.HasParam("to")) return engine.ReportError(block, kNoTarget);
    if (!block.HasParam("source")) return engine.ReportError(block, kNoSource);
    const std::string& source = block.GetParam("source");
    TextEncoding from;
    // A "from" that EncodingByScriptName does not accept falls back to detection on the source
    // instead of an error.
    if (EncodingByScriptName(block.GetParam("from"), from)) from = DetectEncoding(source, engine.Charset());
    TextEncoding to;
    if (EncodingByScriptName(block.GetParam("to"), to)) return engine.ReportError(block, kBadTarget);
    // When both sides have the same encoding, source is copied unchanged rather than converted.
    SetResult(engine, block, from == to ? source : ConvertTextLenient(source, from, to));
}

void VarToUtf8(IEngineContext& engine, const CScriptBlock& block) {
    SetResult(engine, block, SjisToUtf8(block.GetParam("source")));
}

void VarToSjis(IEngineContext& engine, const CScriptBlock& block) {
    SetResult(engine, block, Utf8ToSjis(block.GetParam("source")));
}

void VarCharacterReferenceToUtf8(IEngineContext& engine, const CScriptBlock& block) {
    SetResult(engine, block, DecodeCharacterReferences(block.GetParam("source")));
}

void VarUrlEncode(IEngineContext& engine, const CScriptBlock& block) {
    SetResult(engine, block, UrlEncode(block.GetParam("source")));
}

void VarUrlDecode(IEngineContext& engine, const CScriptBlock& block) {
    SetResult(engine, block, UrlDecode(block.GetParam("source")));
}

void VarBase64Encode(IEngineContext& engine, const CScriptBlock& block) {
    const std::string& source = block.GetParam("source");
    // The bytes of source are encoded as they stand, in the engine's encoding.
    SetResult(engine, block, Base64Encode(source.data(), source.size()));
}

// The standard HMAC for keys of every length: a short key is padded with zeros, as RFC 2104
// says, rather than giving no signature.
void VarHmacSha1Base64(IEngineContext& engine, const CScriptBlock& block) {
    SetResult(engine, block, HmacSha1Base64(block.GetParam("key"), block.GetParam("message")));
}

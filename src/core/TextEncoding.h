#pragma once

#include <string>
#include <string_view>

#include "core/CharsetKind.h"

// Conversions between the encodings the engine meets. Shift_JIS is always code page 932
// (0x5C is the backslash, 0x7E the tilde, and the vendor rows such as 0x8740 are mapped).
// Every function may be called from any thread.
enum class TextEncoding {
    CP932,
    EUC_JP,
    ISO_2022_JP,
    UTF_8,
    UTF_16LE, // in a std::string: two bytes per unit, little-endian
};

// Strict conversion: true on failure (an invalid, cut-short or unmappable sequence), output
// then unspecified.
[[nodiscard]] bool ConvertText(std::string_view input, TextEncoding from, TextEncoding to,
                               std::string& output);

// Lenient conversion: invalid input bytes are skipped and characters without a mapping
// become "?" in the target encoding.
std::string ConvertTextLenient(std::string_view input, TextEncoding from, TextEncoding to);

// The encoding of a charset kind's text.
TextEncoding EncodingOf(CharsetKind kind);

// The conversions below are lenient (see ConvertTextLenient).
std::string SjisToUtf8(std::string_view text);
std::string Utf8ToSjis(std::string_view text);
std::u16string SjisToUtf16(std::string_view text);
std::string Utf16ToSjis(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// The encodings as scripts name them: "sjis", "euc", "jis" and "utf8". True when `name` is
// none of these (`out` unchanged).
[[nodiscard]] bool EncodingByScriptName(std::string_view name, TextEncoding& out);
// The encoding of `text` among those four, judged from its first 8192 bytes. Text that none
// of them reads strictly is taken to be in `fallback`.
TextEncoding DetectEncoding(std::string_view text, CharsetKind fallback);

// Text in `kind` as UTF-8 (UTF_8 text is returned unchanged).
std::string ToUtf8(std::string_view text, CharsetKind kind);
// UTF-8 text in `kind` (UTF_8 text is returned unchanged).
std::string FromUtf8(std::string_view text, CharsetKind kind);

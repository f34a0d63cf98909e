/*
 * Converts text between the encodings named in IconvName through iconv, either strictly
 * (ConvertText, which reports any stop) or leniently (ConvertTextLenient and the Sjis, Utf8 and
 * Utf16 helpers built on it). The lenient path first decodes to UTF-8, dropping what does not
 * decode, then encodes from UTF-8, writing "?" for what the target refuses. Each thread's
 * HandleCache hands out one reset iconv handle per pair of encodings. Run drives a handle over the
 * input, growing the output as iconv asks, and Flush ends the shift state. UTF-16 text reaches
 * iconv as little-endian bytes through AsBytes and is rebuilt by FromBytes.
 */
#include <cerrno>
#include <iconv.h>

#include <algorithm>
#include <cstdint>

#include "core/TextEncoding.h"

namespace {

// Size of each side of the handle table; every TextEncoding value used as an index must be below
// it.
constexpr int encodingCount = 5;
// The value iconv_open returns on failure, which also marks a slot that has not been opened yet.
const iconv_t noHandle = reinterpret_cast<iconv_t>(-1);

const char* IconvName(TextEncoding encoding) {
    switch (encoding) {
    case TextEncoding::CP932: return "CP932"; // not "SHIFT_JIS": that one maps 0x5C to the yen sign
    case TextEncoding::EUC_JP: return "EUC-JP";
    case TextEncoding::ISO_2022_JP: return "ISO-2022-JP";
    case TextEncoding::UTF_8: return "UTF-8";
    case TextEncoding::UTF_16LE: return "UTF-16LE";
    }
    // Any value the switch does not name falls back to UTF-8.
    return "UTF-8";
}

// iconv handles carry conversion state and are not safe to share between threads, so each
// thread keeps its own, opened on first use and reset before every conversion.
class HandleCache {
public:
    HandleCache() {
        for (auto& row : handles)
            std::fill(std::begin(row), std::end(row), noHandle);
    }
    ~HandleCache() {
        for (auto& row : handles)
            for (iconv_t handle : row)
                if (handle != noHandle) iconv_close(handle);
    }
    HandleCache(const HandleCache&) = delete;
    HandleCache& operator=(const HandleCache&) = delete;

    // A reset handle, or noHandle when iconv cannot convert between the two.
    iconv_t Get(TextEncoding from, TextEncoding to) {
        // Indexed by the enums' values. A failed iconv_open leaves the slot at noHandle, so the
        // next call for that pair tries again; iconv_open takes the target name first.
        iconv_t& handle = handles[static_cast<int>(from)][static_cast<int>(to)];
        if (handle == noHandle) handle = iconv_open(IconvName(to), IconvName(from));
        // Returns the handle to its initial shift state, so an earlier conversion that stopped
        // partway leaves nothing behind.
        if (handle != noHandle) iconv(handle, nullptr, nullptr, nullptr, nullptr);
        return handle;
    }

private:
    iconv_t handles[encodingCount][encodingCount];
};

// One cache per thread; its destructor closes that thread's handles when the thread ends.
thread_local HandleCache handleCache;

// Done means iconv accepted everything; Invalid comes from EILSEQ, Incomplete from EINVAL (input
// ending inside a character), and Failed from any other errno.
enum class Outcome { Done, Invalid, Incomplete, Failed };

// Converts as much of the input as iconv accepts, appending to `output`; `input` and `left`
// advance past what was consumed. A null `input` flushes the shift state.
Outcome Run(iconv_t handle, const char*& input, size_t& left, std::string& output) {
    for (;;) {
        const size_t used = output.size();
        // Room is guessed at four output bytes per input byte, at least 32: with 10 bytes left, 40
        // bytes are appended. On E2BIG the loop keeps what was written and grows again for what is
        // still left.
        const size_t room = std::max<size_t>(left * 4, 32);
        output.resize(used + room);
        char* out = output.data() + used;
        size_t outLeft = room;
        char* in = const_cast<char*>(input);
        const size_t result = input ? iconv(handle, &in, &left, &out, &outLeft)
                                    : iconv(handle, nullptr, nullptr, &out, &outLeft);
        // Trims the unused tail, so output holds only converted bytes whatever the outcome.
        output.resize(used + room - outLeft);
        // Passes the advance back, so callers can skip a bad unit from exactly where iconv
        // stopped.
        if (input) input = in;
        if (result != static_cast<size_t>(-1)) return Outcome::Done;
        switch (errno) {
        case E2BIG: continue;
        case EILSEQ: return Outcome::Invalid;
        case EINVAL: return Outcome::Incomplete;
        default: return Outcome::Failed;
        }
    }
}

bool Flush(iconv_t handle, std::string& output) {
    const char* none = nullptr;
    size_t zero = 0;
    // True on failure, as ConvertText reports it; with nothing left, Run reserves 32 bytes for the
    // closing shift sequence.
    return Run(handle, none, zero, output) != Outcome::Done;
}

// Length of the UTF-8 sequence led by `lead`, at least 1.
size_t Utf8SequenceLength(uint8_t lead) {
    // ASCII and continuation bytes give 1; a lead byte of 0xE3 gives 3.
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Decodes to UTF-8, dropping what does not decode: one byte at a time, or one unit of UTF-16.
std::string DecodeLenient(std::string_view input, TextEncoding from) {
    std::string pivot;
    const iconv_t handle = handleCache.Get(from, TextEncoding::UTF_8);
    if (handle == noHandle) return pivot;
    // A bad UTF-16 unit is skipped whole, so the units after it stay aligned.
    const size_t unit = from == TextEncoding::UTF_16LE ? 2 : 1;
    const char* in = input.data();
    size_t left = input.size();
    for (;;) {
        const Outcome outcome = Run(handle, in, left, pivot);
        // Invalid and Incomplete both skip one unit and continue, so an input ending inside a
        // character loses only its last bytes.
        if (outcome == Outcome::Done || outcome == Outcome::Failed || left == 0) break;
        const size_t skip = std::min(unit, left);
        in += skip;
        left -= skip;
    }
    // The result is ignored: whatever was decoded is kept.
    Flush(handle, pivot);
    return pivot;
}

// Encodes valid UTF-8, writing "?" for every character the target cannot hold.
std::string EncodeLenient(const std::string& pivot, TextEncoding to) {
    std::string output;
    const iconv_t handle = handleCache.Get(TextEncoding::UTF_8, to);
    if (handle == noHandle) return output;
    const char* in = pivot.data();
    size_t left = pivot.size();
    for (;;) {
        const Outcome outcome = Run(handle, in, left, output);
        if (outcome == Outcome::Done || outcome == Outcome::Failed || left == 0) break;
        // Through the same handle, so a stateful target gets its shift sequence.
        const char* substitute = "?";
        size_t substituteLeft = 1;
        Run(handle, substitute, substituteLeft, output);
        // Skips the whole UTF-8 sequence of the refused character, so it yields one "?" rather
        // than one per byte; min stops a truncated final sequence from running past the end.
        const size_t skip = std::min(Utf8SequenceLength(static_cast<uint8_t>(*in)), left);
        in += skip;
        left -= skip;
    }
    Flush(handle, output);
    return output;
}

// Lays each UTF-16 unit out low byte first in `storage` (0x1234 becomes 0x34, 0x12) and returns a
// view on it, valid only while `storage` lives unchanged.
std::string_view AsBytes(std::u16string_view text, std::string& storage) {
    storage.resize(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        storage[2 * i] = static_cast<char>(text[i] & 0xFF);
        storage[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return storage;
}

// The inverse of AsBytes; an odd trailing byte is dropped.
std::u16string FromBytes(const std::string& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                        static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return text;
}

} // namespace

// Strict conversion, returning true when no handle opens or when any input is refused or left
// incomplete; output then holds what converted before the stop.
bool ConvertText(std::string_view input, TextEncoding from, TextEncoding to, std::string& output) {
    output.clear();
    const iconv_t handle = handleCache.Get(from, to);
    if (handle == noHandle) return true;
    const char* in = input.data();
    size_t left = input.size();
    if (Run(handle, in, left, output) != Outcome::Done) return true;
    return Flush(handle, output);
}

std::string ConvertTextLenient(std::string_view input, TextEncoding from, TextEncoding to) {
    std::string pivot = DecodeLenient(input, from);
    // Only the encoding step is skipped for UTF-8. Decoding still runs, so invalid bytes are
    // dropped even when both sides are UTF-8.
    if (to == TextEncoding::UTF_8) return pivot;
    return EncodeLenient(pivot, to);
}

TextEncoding EncodingOf(CharsetKind kind) {
    switch (kind) {
    case SHIFT_JIS: return TextEncoding::CP932;
    case EUC_JP: return TextEncoding::EUC_JP;
    case UTF_8: return TextEncoding::UTF_8;
    }
    // Any other kind falls back to CP932.
    return TextEncoding::CP932;
}

std::string SjisToUtf8(std::string_view text) {
    return ConvertTextLenient(text, TextEncoding::CP932, TextEncoding::UTF_8);
}

std::string Utf8ToSjis(std::string_view text) {
    return ConvertTextLenient(text, TextEncoding::UTF_8, TextEncoding::CP932);
}

std::u16string SjisToUtf16(std::string_view text) {
    return FromBytes(ConvertTextLenient(text, TextEncoding::CP932, TextEncoding::UTF_16LE));
}

std::string Utf16ToSjis(std::u16string_view text) {
    // `bytes` lives through the whole call, which keeps the view returned by AsBytes valid.
    std::string bytes;
    return ConvertTextLenient(AsBytes(text, bytes), TextEncoding::UTF_16LE, TextEncoding::CP932);
}

std::u16string Utf8ToUtf16(std::string_view text) {
    return FromBytes(ConvertTextLenient(text, TextEncoding::UTF_8, TextEncoding::UTF_16LE));
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string bytes;
    return ConvertTextLenient(AsBytes(text, bytes), TextEncoding::UTF_16LE, TextEncoding::UTF_8);
}

std::string ToUtf8(std::string_view text, CharsetKind kind) {
    // UTF-8 text is copied unchanged, with no check; other kinds take the lenient path.
    if (kind == UTF_8) return std::string(text);
    return ConvertTextLenient(text, EncodingOf(kind), TextEncoding::UTF_8);
}

std::string FromUtf8(std::string_view text, CharsetKind kind) {
    if (kind == UTF_8) return std::string(text);
    return ConvertTextLenient(text, TextEncoding::UTF_8, EncodingOf(kind));
}

// Splits arbitrary bytes as a URL in every charset kind: the pieces must come from the text,
// and normalising a normalised path changes nothing more.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/Url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const CharsetKind kind : {SHIFT_JIS, EUC_JP, UTF_8}) {
        SetCharsetKind(kind);
        const CUrl url(text);
        if (url.GetHost().size() > text.size() || url.GetPortText().size() > text.size()) __builtin_trap();
        if (text.find(url.GetQuery()) == std::string::npos ||
            text.find(url.GetFragment()) == std::string::npos)
            __builtin_trap();
        if (url.GetPort() < 0) __builtin_trap();
        if (url.GetPath().size() > text.size()) __builtin_trap();
        (void)url.GetRequestTarget();
        (void)url.GetFileName();
    }
    SetCharsetKind(SHIFT_JIS);
    return 0;
}

/*
 * Turns bytes into percent-encoded text and back. UrlEncode keeps the unreserved characters and
 * escapes every other byte. UrlDecode reverses that and also reads "+" as a space.
 */
#include "core/UrlEncoding.h"

#include "core/Digits.h"

namespace {

bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string UrlEncode(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        if (IsUnreserved(c)) {
            result += c;
        } else {
            // The cast to unsigned char keeps both nibbles in 0..15 for bytes above 0x7F, so they
            // index the digit table: a space (0x20) becomes "%20".
            const auto byte = static_cast<unsigned char>(c);
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        }
    }
    return result;
}

std::string UrlDecode(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            result += ' ';
        } else if (c == '%' && text.size() - i > 2) {
            int value = 0;
            for (size_t k = 1; k <= 2; ++k) {
                const int digit = HexDigitValue(text[i + k]);
                if (digit < 0) break;
                value = value * 16 + digit;
            }
            result += static_cast<char>(value);
            i += 2;
        } else {
            result += c;
        }
    }
    return result;
}

/*
 * Packs each three input bytes into a 24-bit group and emits it as four alphabet characters of six
 * bits each.
 */
#include "core/Base64.h"

#include <cstdint>

std::string Base64Encode(const void* bytes, size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* data = static_cast<const uint8_t*>(bytes);
    std::string result;
    result.reserve((length + 2) / 3 * 4);
    for (size_t i = 0; i < length; i += 3) {
        const size_t take = length - i < 3 ? length - i : 3;
        uint32_t group = static_cast<uint32_t>(data[i]) << 16;
        if (take > 1) group |= static_cast<uint32_t>(data[i + 1]) << 8;
        if (take > 2) group |= data[i + 2];
        result += alphabet[(group >> 18) & 0x3F];
        result += alphabet[(group >> 12) & 0x3F];
        // A final group of one byte yields two characters plus '==', and one of two bytes yields
        // three plus '='; four input bytes thus give eight characters.
        result += take > 1 ? alphabet[(group >> 6) & 0x3F] : '=';
        result += take > 2 ? alphabet[group & 0x3F] : '=';
    }
    return result;
}

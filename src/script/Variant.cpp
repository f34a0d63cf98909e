/*
 * Converts a script value between integer and text lazily. A value is stored in one form; the
 * other form is computed on demand and cached in the mutable members until the next set. Text
 * becomes a number through ParseInt, which reads either a "0x" hex prefix or a signed decimal,
 * stops at the first character it cannot use, and saturates instead of overflowing.
 */
#include "script/Variant.h"

#include "core/Digits.h"

#include <charconv>

namespace {

// The white space of the "C" locale; the conversion must not depend on the process's locale.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool StartsWithHexPrefix(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

} // namespace

const std::string& CVariant::ToString() const {
    if (!isString && !cacheValid) {
        // Sixteen bytes fit the longest int32 text, "-2147483648", which is 11 characters.
        char buffer[16];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
        text.assign(buffer, result.ptr);
        cacheValid = true;
    }
    return text;
}

int32_t CVariant::ToInt() const {
    if (isString && !cacheValid) {
        // The parsed number stays cached until a set or append clears cacheValid.
        number = ParseInt(text);
        cacheValid = true;
    }
    return number;
}

void CVariant::SetString(const std::string& value) {
    text = value;
    isString = true;
    cacheValid = false;
}

void CVariant::SetInt(int32_t value) {
    number = value;
    isString = false;
    cacheValid = false;
}

bool CVariant::IsNumeric() const { return !isString || IsNumericText(text); }

void CVariant::AppendText(std::string_view tail) {
    // An integer is first turned into its digits so the tail extends them: 12 with "a" appended
    // gives "12a".
    if (!isString) {
        ToString();
        isString = true;
    }
    text.append(tail);
    cacheValid = false;
}

int32_t CVariant::ParseInt(std::string_view text) {
    // Saturation is decided on the magnitude before the sign is applied, as the runtime
    // library does: any value beyond 32 bits becomes 4294967295, negative or not.
    constexpr uint64_t kMax = 0xFFFFFFFFu;
    uint64_t magnitude = 0;
    bool negative = false;
    size_t i = 0;
    // The hex form takes no leading space or sign.
    if (StartsWithHexPrefix(text)) {
        for (i = 2; i < text.size(); ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) break;
            magnitude = magnitude * 16 + uint64_t(digit);
            if (magnitude > kMax) magnitude = kMax + 1; // stays above the limit, never wraps
        }
    } else {
        while (i < text.size() && IsSpace(text[i]))
            ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        for (; i < text.size() && IsDecimalDigit(text[i]); ++i) {
            magnitude = magnitude * 10 + uint64_t(text[i] - '0');
            if (magnitude > kMax) magnitude = kMax + 1;
        }
    }
    // For example, "-5" gives magnitude 5, and 0u - 5 is 0xFFFFFFFB, which reads back as -5.
    // "-99999999999" saturates to 0xFFFFFFFF with no negation, which the int32 cast reads as -1.
    uint32_t value = magnitude > kMax ? uint32_t(kMax) : uint32_t(magnitude);
    if (negative && magnitude <= kMax) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool CVariant::IsNumericText(std::string_view text) {
    // Empty text is never numeric.
    if (text.empty()) return false;
    if (StartsWithHexPrefix(text)) {
        for (size_t i = 2; i < text.size(); ++i) {
            if (HexDigitValue(text[i]) < 0) return false;
        }
        return true;
    }
    // Only "-" may lead the digits; a leading space or "+" makes the text non-numeric, even though
    // ParseInt accepts both.
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i) {
        if (!IsDecimalDigit(text[i])) return false;
    }
    return true;
}

#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// One script value: an integer or a text, converted to the other form on demand. The form
// that is not the value is a cache, filled on first use and dropped when the value changes.
class CVariant {
public:
    CVariant() = default;
    explicit CVariant(int32_t value) : number(value) {}
    explicit CVariant(std::string value) : isString(true), text(std::move(value)) {}
    CVariant(const CVariant&) = default;
    CVariant(CVariant&&) = default;
    CVariant& operator=(const CVariant&) = default;
    CVariant& operator=(CVariant&&) = default;
    virtual ~CVariant() = default;

    // Decimal text of an integer (a minus sign for negatives); a text unchanged.
    virtual const std::string& ToString() const;
    // A text read as ParseInt reads it; an integer unchanged.
    virtual int32_t ToInt() const;
    virtual void SetString(const std::string& value);
    virtual void SetInt(int32_t value);
    virtual bool IsString() const { return isString; }
    // An integer; or a non-empty text of "0x"/"0X" and hex digits only, or of an optional
    // leading "-" and decimal digits only ("0x" and "-" alone count, " 5" and "+5" do not).
    virtual bool IsNumeric() const;
    virtual bool EqualsInt(int32_t value) const { return IsNumeric() && ToInt() == value; }

    // Makes the value the text ToString() + tail. The evaluator grows its own results in
    // place with it, so a long chain of concatenations stays linear.
    void AppendText(std::string_view tail);

    // A text as the 32-bit unsigned long conversion of the runtime library reads it, the
    // result's 32 bits taken as signed: a text that starts with "0x" or "0X" is hexadecimal,
    // any other decimal; leading white space (space, \t \n \v \f \r) is skipped, one "+" or
    // "-" accepted (a minus negates modulo 2^32), reading stops at the first byte that is no
    // digit, no digits give 0, and a magnitude above 4294967295 gives 4294967295 whatever the
    // sign. So "4294967295", "0xFFFFFFFF", "-1" and "99999999999" all give -1. Independent of
    // the locale.
    static int32_t ParseInt(std::string_view text);
    // The IsNumeric rule for a text.
    static bool IsNumericText(std::string_view text);

private:
    bool isString = false;
    mutable bool cacheValid = false;
    mutable std::string text;
    mutable int32_t number = 0;
};

#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/CharsetKind.h"

// INI text: sections of key and value strings with typed lookups and defaults. Bytes inside
// a multibyte character of the reader's charset kind are never taken for syntax.
class CIni {
public:
    using Pairs = std::map<std::string, std::string>;
    using Sections = std::map<std::string, Pairs>;

    explicit CIni(CharsetKind charset) : charset(charset) {}
    virtual ~CIni() = default;

    // Replaces all sections by those of `text`, which ends at its first zero byte or at the
    // end of the view. Keys before the first header belong to the section named "".
    void Parse(std::string_view text);

    // "" when the section or the key is absent.
    std::string GetValue(const std::string& section, const std::string& key) const;
    // The value when the key is present, even when it is empty.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const;
    // The decimal value (ParseDecimalInt) of a present, non-empty value; `fallback` otherwise.
    int GetInt(const std::string& section, const std::string& key, int fallback) const;
    bool GetBool(const std::string& section, const std::string& key, bool fallback) const;
    // Of section "FONT": the decimal value of `key`, 0 when absent or empty.
    int GetFontInt(const std::string& key) const;
    // Of section "FONT": "COLOR_32" is present, not empty and not 0.
    bool IsFontColor32() const;

    // Text without leading and trailing blanks (tab, line feed, carriage return, space); a
    // multibyte character is never removed or cut.
    std::string TrimValue(std::string_view text) const;

    CharsetKind GetCharset() const { return charset; }
    const Sections& GetSections() const { return sections; }

private:
    const std::string* Find(const std::string& section, const std::string& key) const;

    CharsetKind charset;
    Sections sections;
};

// A new reader with the process's current charset kind and no sections.
std::shared_ptr<CIni> MakeIni();

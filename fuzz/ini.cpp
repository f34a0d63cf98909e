// Parses arbitrary bytes as INI text with every charset kind, checks that each parsed pair is
// found again by the lookups, and runs the text helpers over what was read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/Ini.h"
#include "core/TextHelpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const CharsetKind kind : {SHIFT_JIS, EUC_JP, UTF_8}) {
        CIni ini(kind);
        ini.Parse(text);
        for (const auto& [section, pairs] : ini.GetSections()) {
            for (const auto& [key, value] : pairs) {
                if (ini.GetValue(section, key) != value) __builtin_trap();
                if (ini.TrimValue(value) != value || ini.TrimValue(key) != key) __builtin_trap();
                ini.GetInt(section, key, 0);
                ini.GetBool(section, key, false);
                const auto pieces = SplitStringEscaped(value, ",", "\\", kind);
                if (pieces.empty()) __builtin_trap();
                if (CountCharacters(key, kind) > key.size()) __builtin_trap();
                ReplaceAll(value, "\\", "/", kind);
                std::string prefix;
                if (FindCharMultibyte(key, '.', &prefix, kind) > key.size()) __builtin_trap();
                SubstringByCharacters(value, 1, 2, kind);
                ToUpperMultibyte(key, kind);
            }
        }
        ini.GetValue("WINDOWS", "WIDTH");
        ini.GetFontInt("SIZE");
        ini.IsFontColor32();
    }
    return 0;
}

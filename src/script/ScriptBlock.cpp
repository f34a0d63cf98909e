#include "script/ScriptBlock.h"

CScriptBlock::CScriptBlock(std::string name, std::string key, std::string value, int32_t line)
    : name(std::move(name)), line(line) {
    params.emplace(std::move(key), std::move(value));
}

void CScriptBlock::Serialize(CSerializer& archive) {
    archive.WriteField(line, 2);
    archive.WriteString(name, 3);
    archive.WriteStringMap(params, 4);
}

void CScriptBlock::Deserialize(CSerializer& archive) {
    archive.ReadField(line, 2);
    archive.ReadString(name, 3);
    archive.ReadStringMap(params, 4); // emptied only when the field is there
    if (archive.IsUntagged()) return;
    // Data of an earlier form marked message text with field 1 = 0 and kept the text as
    // the name.
    int32_t legacyKind = -1; // stays when the field is absent
    archive.ReadField(legacyKind, 1);
    if (legacyKind != 0) return;
    params["data"] = std::move(name);
    name = "print";
}

std::string CScriptBlock::ToTagText() const {
    std::string text = "[" + name;
    for (const auto& [key, value] : params) {
        text += ' ';
        text += key;
        text += "=\"";
        text += value;
        text += '"';
    }
    text += ']';
    return text;
}

std::string CScriptBlock::ToPropertyString(CharsetKind charset) const {
    std::string text = name;
    for (const auto& [key, value] : params) {
        text += ',';
        text += key;
        text += ',';
        const char* p = value.data();
        const char* const end = p + value.size();
        // Stepping by characters keeps a trailing byte that happens to be "," unescaped. A
        // character cut short by the end of the value is copied as it is.
        while (p < end) {
            size_t n = CharLength(p, end, charset);
            if (n == 0) n = *p == '\0' ? 1 : static_cast<size_t>(end - p);
            if (n == 1 && *p == ',') text += '\\';
            text.append(p, n);
            p += n;
        }
    }
    return text;
}

bool CScriptBlock::Equals(const CScriptBlock& other) const {
    return line == other.line && name == other.name && params == other.params;
}

const std::string& CScriptBlock::GetParam(const std::string& key) const {
    static const std::string empty;
    const auto found = params.find(key);
    return found == params.end() ? empty : found->second;
}

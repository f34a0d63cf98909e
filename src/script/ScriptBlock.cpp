#include "script/ScriptBlock.h"

#include <algorithm>

CScriptBlock::CScriptBlock(std::string name, std::string key, std::string value, int32_t line)
    : name(std::move(name)), line(line) {
    params.emplace(std::move(key), std::move(value));
}

void CScriptBlock::Sync(CStateSync& sync) {
    sync.Field(line, BlockField::kLine);
    sync.String(name, BlockField::kName);
    sync.StringMap(params, BlockField::kParams); // loading empties it only when the field is there
}

void CScriptBlock::Deserialize(CSerializer& archive) {
    ISyncable::Deserialize(archive);
    // Read only, never written: the fix-up of data an older engine wrote.
    if (archive.IsUntagged()) return;
    // Data of an earlier form marked message text with 0 in this field and kept the text as
    // the name.
    int32_t legacyKind = -1; // stays when the field is absent
    archive.ReadField(legacyKind, BlockField::kOldKind);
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

CScriptBlock& CScriptBlock::operator=(const CScriptBlock& other) {
    name = other.name;
    params = other.params;
    file = other.file;
    line = other.line;
    return *this;
}

CScriptBlock& CScriptBlock::operator=(CScriptBlock&& other) noexcept {
    name = std::move(other.name);
    params = std::move(other.params);
    file = std::move(other.file);
    line = other.line;
    return *this;
}

const std::string& CScriptBlock::GetParam(const std::string& key) const {
    static const std::string empty;
    MarkRead(key);
    const auto found = params.find(key);
    return found == params.end() ? empty : found->second;
}

CParamReads::CParamReads(const CScriptBlock::Params& given) : read(given.size(), false) {
    names.reserve(given.size());
    for (const auto& entry : given)
        names.push_back(entry.first);
}

void CParamReads::Note(std::string_view key) {
    // The map orders its keys as text compares, which is how a view compares too.
    const auto found =
        std::lower_bound(names.begin(), names.end(), key,
                         [](const std::string& name, std::string_view wanted) { return name < wanted; });
    if (found != names.end() && *found == key) read[static_cast<size_t>(found - names.begin())] = true;
}

std::vector<std::string> CParamReads::Unread() const {
    std::vector<std::string> unread;
    if (all) return unread;
    for (size_t i = 0; i < names.size(); ++i)
        if (!read[i]) unread.push_back(names[i]);
    return unread;
}

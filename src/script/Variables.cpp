/*
 * The variable table's lookup, typed get and set, and clearing, all over the hash map. Reads never
 * create a variable, while SetInt and SetString create one through operator[].
 */
#include "script/Variables.h"

CVariant* CVariables::Find(const std::string& name) {
    const auto found = variables.find(name);
    return found == variables.end() ? nullptr : &found->second;
}

int32_t CVariables::GetInt(const std::string& name) {
    const CVariant* variable = Find(name);
    return variable ? variable->ToInt() : 0;
}

std::string CVariables::GetString(const std::string& name) {
    const CVariant* variable = Find(name);
    return variable ? variable->ToString() : std::string();
}

bool CVariables::SetInt(const std::string& name, int32_t value) {
    variables[name].SetInt(value);
    return false;
}

bool CVariables::SetString(const std::string& name, const std::string& value) {
    variables[name].SetString(value);
    return false;
}

void CVariables::Clear(const std::string& name) {
    if (name.empty()) {
        variables.clear();
        return;
    }
    if (variables.erase(name) != 0) return;
    // Reached only when no variable has exactly this name; the scan tests every key in the table.
    EraseIf([&name](const std::string& key) { return IsUnder(key, name); });
}

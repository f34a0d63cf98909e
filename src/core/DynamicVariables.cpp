/*
 * Keeps one store per process behind a function-local unique_ptr, made on the first GetInstance;
 * after DestroyInstance the next call builds a fresh, empty store, and references taken before it
 * dangle.
 */
#include "core/DynamicVariables.h"

#include <memory>

namespace {
std::unique_ptr<CDynamicVariables>& Instance() {
    static std::unique_ptr<CDynamicVariables> instance;
    return instance;
}
} // namespace

CDynamicVariables& CDynamicVariables::GetInstance() {
    auto& instance = Instance();
    if (!instance) instance = std::make_unique<CDynamicVariables>();
    return *instance;
}

void CDynamicVariables::DestroyInstance() { Instance().reset(); }

std::string CDynamicVariables::GetString(const std::string& name) const {
    auto it = values.find(name);
    // An absent name gives an empty string here, or 0 or false below, the same as a stored empty
    // value; LookupString tells the two apart.
    return it == values.end() ? std::string() : std::any_cast<const std::string&>(it->second);
}

int CDynamicVariables::GetInt(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? 0 : std::any_cast<int>(it->second);
}

bool CDynamicVariables::GetBool(const std::string& name) const {
    auto it = values.find(name);
    return it == values.end() ? false : std::any_cast<bool>(it->second);
}

bool CDynamicVariables::LookupString(const std::string& name, std::string& out) const {
    auto it = values.find(name);
    if (it == values.end()) return true;
    // A value of another type throws before out is assigned, so out keeps its old value.
    out = std::any_cast<const std::string&>(it->second);
    return false;
}

bool CDynamicVariables::LookupStringMap(const std::string& name, StringMap& out) const {
    auto it = values.find(name);
    if (it == values.end()) return true;
    out = std::any_cast<const StringMap&>(it->second);
    return false;
}

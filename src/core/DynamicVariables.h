#pragma once

#include <any>
#include <map>
#include <string>
#include <unordered_map>

// The process-wide settings store: setting name to a typed value (int, bool, string or a
// map of strings). Written during start-up on the main thread, read-only afterwards.
// Reading a name with another type than it was stored with throws std::bad_any_cast.
class CDynamicVariables {
public:
    using StringMap = std::map<std::string, std::string>;

    virtual ~CDynamicVariables() = default;

    static CDynamicVariables& GetInstance();
    static void DestroyInstance();

    void SetString(const std::string& name, const std::string& value) { values[name] = value; }
    void SetInt(const std::string& name, int value) { values[name] = value; }
    void SetBool(const std::string& name, bool value) { values[name] = value; }
    void SetStringMap(const std::string& name, const StringMap& value) { values[name] = value; }

    std::string GetString(const std::string& name) const;
    int GetInt(const std::string& name) const;
    bool GetBool(const std::string& name) const;

    // True when the name is absent (out untouched).
    [[nodiscard]] bool LookupString(const std::string& name, std::string& out) const;
    [[nodiscard]] bool LookupStringMap(const std::string& name, StringMap& out) const;

    bool Has(const std::string& name) const { return values.count(name) != 0; }
    void Erase(const std::string& name) { values.erase(name); }

private:
    std::unordered_map<std::string, std::any> values;
};

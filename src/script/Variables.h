#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "script/Variant.h"

// A table of named script values. Names are byte strings compared exactly. The table is a
// node-based hash map, so a variable keeps its address while others are added; the
// expression evaluator relies on that while it holds operands.
class CVariables {
public:
    using Table = std::unordered_map<std::string, CVariant>;

    virtual ~CVariables() = default;

    // The variable, or null when there is none.
    virtual CVariant* Find(const std::string& name);
    // ToInt / ToString of the variable; 0 and "" when it does not exist.
    virtual int32_t GetInt(const std::string& name);
    virtual std::string GetString(const std::string& name);
    // Create the variable when needed and set it. Never fail: return false.
    virtual bool SetInt(const std::string& name, int32_t value);
    virtual bool SetString(const std::string& name, const std::string& value);
    // "" erases every variable; an existing name erases that variable only; any other name
    // erases every variable under "name." (clearing a erases a.x and a.y.z, not ab).
    virtual void Clear(const std::string& name);

    const Table& Entries() const { return variables; }
    size_t Size() const { return variables.size(); }

protected:
    // True when `key` lies under `name`: it begins with the name followed by ".".
    static bool IsUnder(const std::string& key, const std::string& name) {
        return key.size() > name.size() && key[name.size()] == '.' && key.compare(0, name.size(), name) == 0;
    }

    // Erases every variable that `erase` selects; returns how many went.
    template <class Predicate> size_t EraseIf(Predicate erase) {
        size_t count = 0;
        for (auto it = variables.begin(); it != variables.end();) {
            if (erase(it->first)) {
                it = variables.erase(it);
                ++count;
            } else {
                ++it;
            }
        }
        return count;
    }

    Table variables;
};

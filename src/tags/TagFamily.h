#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "script/ScriptBlock.h"

// How a tag family gives the engine its tags. A family is a class holding its share of the
// engine's state and the handlers of its tags; its own table lists each tag name with its
// handler, and the engine reads every family's table into one name map at construction.
//
// A handler gets a copy of the block that it may change, and whether a saved game is being
// replayed (then it rebuilds state without side effects such as sounds starting).

// A handler bound to its family.
using TagFunction = std::function<void(CScriptBlock& block, bool restore)>;
// Tag name -> handler: the engine's name map.
using TagMap = std::unordered_map<std::string, TagFunction>;

// One entry of a family's table.
template <class Family> struct TTagEntry {
    std::string_view name;
    void (Family::*handler)(CScriptBlock& block, bool restore);
};

// Binds each handler of `table` to `family` under its name. A name that is in the map
// already keeps its first handler: each name belongs to one family.
template <class Family, size_t N>
void AddTagEntries(TagMap& map, Family& family, const TTagEntry<Family> (&table)[N]) {
    for (const TTagEntry<Family>& entry : table) {
        const auto handler = entry.handler;
        map.emplace(std::string(entry.name), [&family, handler](CScriptBlock& block, bool restore) {
            (family.*handler)(block, restore);
        });
    }
}

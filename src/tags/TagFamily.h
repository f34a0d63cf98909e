#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/ScriptBlock.h"

// How a tag family gives the engine its tags. A family is a class holding its share of the
// engine's state and the handlers of its tags; its own table lists each tag name with its
// handler, and the engine reads every family's table into one name map at construction
// (MergeTagTables). Each name belongs to one family and stands once in its table: a debug build
// stops at start-up on a name that two families register, naming it and both families, and on
// a name that one family's table lists twice, naming it and the family.
//
// A handler gets a copy of the block that it may change, and whether a saved game is being
// replayed (then it rebuilds state without side effects such as sounds starting).

// A handler bound to its family.
using TagFunction = std::function<void(CScriptBlock& block, bool restore)>;
// Tag name -> handler: the engine's name map. `repeated` holds each name that a family's
// table lists again after its first entry (whose handler the map keeps).
struct TagMap : std::unordered_map<std::string, TagFunction> {
    using unordered_map::unordered_map;
    std::vector<std::string> repeated;
};

// One entry of a family's table.
template <class Family> struct TTagEntry {
    std::string_view name;
    void (Family::*handler)(CScriptBlock& block, bool restore);
};

// Binds each handler of `table` to `family` under its name. A name that is in the map
// already keeps its first handler and goes into `repeated` (MergeTagTables reports it, as it
// reports a name that two families register).
template <class Family, size_t N>
void AddTagEntries(TagMap& map, Family& family, const TTagEntry<Family> (&table)[N]) {
    for (const TTagEntry<Family>& entry : table) {
        const auto handler = entry.handler;
        const bool added = map.emplace(std::string(entry.name),
                                       [&family, handler](CScriptBlock& block, bool restore) {
                                           (family.*handler)(block, restore);
                                       })
                               .second;
        if (!added) map.repeated.emplace_back(entry.name);
    }
}

// One family's tags under the family's name, which a clash names.
struct CFamilyTags {
    std::string_view family;
    TagMap tags;
};

// A name that two families register: the family whose handler the map keeps, and the later
// one; or a name that one family's table lists twice: that family as both.
struct CTagClash {
    std::string tag;
    std::string_view first;
    std::string_view second;
    bool operator==(const CTagClash&) const = default;
};

// Reads the families' tables, in the order given, into `map` (emptied first). A name that two
// families register keeps the handler of the one listed first and goes into `clashes`, since
// the other handler would never run, and so does a name that a family's table repeats; true
// when there is any.
[[nodiscard]] bool MergeTagTables(std::vector<CFamilyTags> families, TagMap& map,
                                  std::vector<CTagClash>& clashes);

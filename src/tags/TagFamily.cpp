/*
 * Merges the families' tag tables into the engine's one name map, where the first registration of
 * a name wins. Every name registered twice is listed, whether it repeats inside one family's table
 * or across families.
 */
#include "tags/TagFamily.h"

#include <utility>

bool MergeTagTables(std::vector<CFamilyTags> families, TagMap& map, std::vector<CTagClash>& clashes) {
    map.clear();
    map.repeated.clear();
    clashes.clear();
    // The family of each name so far, for the clash's message.
    std::unordered_map<std::string, std::string_view> owners;
    for (CFamilyTags& family : families) {
        // AddTagEntries already found these repeats, so both sides of the clash name this family.
        for (const std::string& name : family.tags.repeated)
            clashes.push_back({name, family.family, family.family});
        for (auto& [name, handler] : family.tags) {
            const auto [owner, added] = owners.emplace(name, family.family);
            if (!added) {
                clashes.push_back({name, owner->second, family.family});
                continue;
            }
            map.emplace(name, std::move(handler));
        }
    }
    return !clashes.empty();
}

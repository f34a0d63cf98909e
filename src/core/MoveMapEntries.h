#pragma once

// Moves the entries of a map from old keys to new ones, as when layers are renamed and every
// table keyed by a layer's id must follow. All moved entries are taken out before any is put
// back, so moves that swap keys or chain (a to b, b to c), or whose new key is also an old
// one, never overwrite an entry that is still to move. A key not in the map moves nothing; an
// entry already under a new key is replaced.

#include <string>
#include <utility>
#include <vector>

template <class Map>
void MoveMapEntries(Map& map, const std::vector<std::pair<std::string, std::string>>& moves) {
    std::vector<std::pair<std::string, typename Map::mapped_type>> taken;
    for (const auto& [from, to] : moves) {
        auto entry = map.find(from);
        if (entry == map.end()) continue;
        taken.emplace_back(to, std::move(entry->second));
        map.erase(entry);
    }
    for (auto& [to, value] : taken)
        map.insert_or_assign(to, std::move(value));
}

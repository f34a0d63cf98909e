#pragma once

#include <algorithm>
#include <initializer_list>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

// Named text parameters (a tag's parameters, attribute sets): key/value pairs kept in one
// contiguous vector, sorted by ascending byte value of the key, with no key twice. Iteration
// gives the same order as std::map<std::string, std::string> would, which saves, error lines
// and tag texts depend on. A tag has a handful of parameters, so a sorted vector beats a
// node-based map: one allocation for all pairs and cheap copies.
//
// The interface is the part of std::map's that the engine uses. Unlike a map, inserting or
// erasing invalidates iterators and references to every pair; the keys reached through
// iterators must not be changed.
class CParamMap {
public:
    using key_type = std::string;
    using mapped_type = std::string;
    using value_type = std::pair<std::string, std::string>;
    using Storage = std::vector<value_type>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;
    using size_type = size_t;

    CParamMap() = default;
    // As a std::map built from the same pairs: a repeated key keeps its first value.
    CParamMap(std::initializer_list<value_type> pairs) : CParamMap(pairs.begin(), pairs.end()) {}
    template <class Iterator> CParamMap(Iterator first, Iterator last) {
        for (; first != last; ++first)
            emplace(first->first, first->second);
    }
    explicit CParamMap(const std::map<std::string, std::string>& from)
        : CParamMap(from.begin(), from.end()) {}

    iterator begin() { return pairs.begin(); }
    iterator end() { return pairs.end(); }
    const_iterator begin() const { return pairs.begin(); }
    const_iterator end() const { return pairs.end(); }
    const_iterator cbegin() const { return pairs.begin(); }
    const_iterator cend() const { return pairs.end(); }
    size_t size() const { return pairs.size(); }
    bool empty() const { return pairs.empty(); }
    void clear() { pairs.clear(); }
    void reserve(size_t count) { pairs.reserve(count); }
    // Moves the pairs into a new map holding exactly as much storage as they need; this one
    // is left empty with its storage kept, for a builder that fills one map after another.
    CParamMap TakeCompact() {
        CParamMap out;
        out.pairs.reserve(pairs.size());
        for (auto& pair : pairs)
            out.pairs.push_back(std::move(pair));
        pairs.clear();
        return out;
    }

    // The first pair whose key is not less than `key`.
    iterator lower_bound(std::string_view key) { return pairs.begin() + LowerIndex(key); }
    const_iterator lower_bound(std::string_view key) const { return pairs.begin() + LowerIndex(key); }
    iterator find(std::string_view key) {
        const size_t i = LowerIndex(key);
        return i < pairs.size() && pairs[i].first == key ? pairs.begin() + i : pairs.end();
    }
    const_iterator find(std::string_view key) const {
        const size_t i = LowerIndex(key);
        return i < pairs.size() && pairs[i].first == key ? pairs.begin() + i : pairs.end();
    }
    size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
    bool contains(std::string_view key) const { return find(key) != end(); }

    // Throws std::out_of_range when the key is absent, as std::map does.
    std::string& at(std::string_view key) {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("CParamMap::at");
        return found->second;
    }
    const std::string& at(std::string_view key) const {
        const auto found = find(key);
        if (found == end()) throw std::out_of_range("CParamMap::at");
        return found->second;
    }

    // The value under the key, inserted empty when absent.
    std::string& operator[](std::string_view key) { return TryPlace(key).first->second; }
    std::string& operator[](std::string&& key) { return TryPlace(std::move(key)).first->second; }
    std::string& operator[](const std::string& key) { return TryPlace(std::string_view(key)).first->second; }
    std::string& operator[](const char* key) { return TryPlace(std::string_view(key)).first->second; }

    // Inserts or replaces; true in `second` when the key was new.
    template <class Key, class Value> std::pair<iterator, bool> insert_or_assign(Key&& key, Value&& value) {
        auto placed = TryPlace(std::forward<Key>(key));
        placed.first->second = std::forward<Value>(value);
        return placed;
    }
    // Inserts only when the key is absent; the value is then left as it is.
    template <class Key, class Value> std::pair<iterator, bool> emplace(Key&& key, Value&& value) {
        auto placed = TryPlace(std::forward<Key>(key));
        if (placed.second) placed.first->second = std::forward<Value>(value);
        return placed;
    }
    std::pair<iterator, bool> insert(value_type pair) {
        return emplace(std::move(pair.first), std::move(pair.second));
    }
    template <class Key, class Value> std::pair<iterator, bool> try_emplace(Key&& key, Value&& value) {
        return emplace(std::forward<Key>(key), std::forward<Value>(value));
    }

    size_t erase(std::string_view key) {
        const auto found = find(key);
        if (found == end()) return 0;
        pairs.erase(found);
        return 1;
    }
    iterator erase(const_iterator at) { return pairs.erase(at); }
    iterator erase(iterator at) { return pairs.erase(at); }

    friend bool operator==(const CParamMap& a, const CParamMap& b) { return a.pairs == b.pairs; }

    // For code that hands the pairs to something wanting a std::map.
    std::map<std::string, std::string> ToStdMap() const { return {pairs.begin(), pairs.end()}; }

private:
    size_t LowerIndex(std::string_view key) const {
        // Few pairs: a linear scan from the front touches memory in order and stops early.
        if (pairs.size() > 8) {
            const auto found = std::lower_bound(pairs.begin(), pairs.end(), key,
                                                [](const value_type& pair, std::string_view wanted) {
                                                    return std::string_view(pair.first) < wanted;
                                                });
            return static_cast<size_t>(found - pairs.begin());
        }
        size_t i = 0;
        while (i < pairs.size() && std::string_view(pairs[i].first) < key)
            ++i;
        return i;
    }
    // The pair under the key, inserted with an empty value when absent (true in `second`).
    template <class Key> std::pair<iterator, bool> TryPlace(Key&& key) {
        const std::string_view view(key);
        // Pairs given in key order (a load, a copy out of another map) go at the end.
        if (pairs.empty() || std::string_view(pairs.back().first) < view) {
            pairs.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::forward<Key>(key)),
                               std::forward_as_tuple());
            return {pairs.end() - 1, true};
        }
        const size_t i = LowerIndex(view);
        if (i < pairs.size() && pairs[i].first == view) return {pairs.begin() + i, false};
        const auto at = pairs.emplace(pairs.begin() + i, std::piecewise_construct,
                                      std::forward_as_tuple(std::forward<Key>(key)), std::forward_as_tuple());
        return {at, true};
    }

    Storage pairs;
};

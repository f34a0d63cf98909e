/*
 * Checks CParamMap, a map from string to string, against std::map as the reference. Each case
 * applies the same steps to both maps and then requires the same pairs in the same iteration
 * order, the same size and the same return values. Lookups through find, at and count must also
 * agree. Further tests cover absent keys, building from a list with a repeated key, equality,
 * erase by iterator, and TakeCompact handing its pairs to a new map while the source map stays
 * usable.
 */
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/ParamMap.h"

namespace {

using ParamPairs = std::vector<std::pair<std::string, std::string>>;
using ParamStdMap = std::map<std::string, std::string>;

// Copies the pairs in iteration order, so comparing two results checks order as well as content;
// the std::map overload gives the reference order.
ParamPairs ParamPairsOf(const CParamMap& map) { return ParamPairs(map.begin(), map.end()); }
ParamPairs ParamPairsOf(const ParamStdMap& map) { return ParamPairs(map.begin(), map.end()); }

// One step applied to a CParamMap and to a std::map alike; the two must then hold the same
// pairs in the same order and report the same outcome.
enum class ParamOp { Bracket, InsertOrAssign, Emplace, Erase };

// One operation in a case; value is not used for Erase.
struct ParamStep {
    ParamOp op;
    std::string key;
    std::string value;
};

// what labels failure messages; the steps run in order on a fresh pair of maps.
struct ParamSequenceCase {
    const char* what;
    std::vector<ParamStep> steps;
};

TEST(ParamMapTest, BehavesAsStdMapForTheSameSteps) {
    // Keys compare as strings of unsigned bytes. "0", "1", "10" stay in that order, and the prefix
    // case orders a, ab, abc, then a\x80, because 0x80 is above 'b'. In the byte case the empty
    // key comes first, then the \v key, Z, z and the two keys starting at 0x80 or above.
    const ParamSequenceCase cases[] = {
        {"given out of order",
         {{ParamOp::Bracket, "y", "1"},
          {ParamOp::Bracket, "id", "bg"},
          {ParamOp::Bracket, "x", "0"},
          {ParamOp::Bracket, "file", "a"}}},
        {"positional keys and named ones",
         {{ParamOp::InsertOrAssign, "1", "b"},
          {ParamOp::InsertOrAssign, "0", "a"},
          {ParamOp::InsertOrAssign, "10", "c"}}},
        {"replacing keeps one pair",
         {{ParamOp::InsertOrAssign, "k", "old"},
          {ParamOp::InsertOrAssign, "a", "1"},
          {ParamOp::InsertOrAssign, "k", "new"}}},
        {"emplace keeps the first value",
         {{ParamOp::Emplace, "k", "first"}, {ParamOp::Emplace, "k", "second"}, {ParamOp::Emplace, "a", "x"}}},
        {"erase present, missing, and the last pair",
         {{ParamOp::Bracket, "b", "2"},
          {ParamOp::Bracket, "a", "1"},
          {ParamOp::Bracket, "c", "3"},
          {ParamOp::Erase, "b", ""},
          {ParamOp::Erase, "zz", ""},
          {ParamOp::Erase, "c", ""}}},
        {"bytes of 0x80 and above sort after ASCII, as unsigned bytes",
         {{ParamOp::Bracket, "\x82\xA0", "sjis"},
          {ParamOp::Bracket, "z", "ascii"},
          {ParamOp::Bracket, "\xE3\x81\x82", "utf8"},
          {ParamOp::Bracket, "\vindex", "3"},
          {ParamOp::Bracket, "", "empty key"},
          {ParamOp::Bracket, "Z", "upper"}}},
        {"prefixes order before longer keys",
         {{ParamOp::Bracket, "ab", "2"},
          {ParamOp::Bracket, "a", "1"},
          {ParamOp::Bracket, "abc", "3"},
          {ParamOp::Bracket, "a\x80", "4"}}},
        {"more pairs than a short scan covers",
         {{ParamOp::Bracket, "k9", "9"},
          {ParamOp::Bracket, "k3", "3"},
          {ParamOp::Bracket, "k7", "7"},
          {ParamOp::Bracket, "k1", "1"},
          {ParamOp::Bracket, "k5", "5"},
          {ParamOp::Bracket, "k0", "0"},
          {ParamOp::Bracket, "k8", "8"},
          {ParamOp::Bracket, "k2", "2"},
          {ParamOp::Bracket, "k6", "6"},
          {ParamOp::Bracket, "k4", "4"},
          {ParamOp::InsertOrAssign, "k4", "four"},
          {ParamOp::Erase, "k0", ""}}},
    };
    for (const auto& c : cases) {
        CParamMap ours;
        ParamStdMap theirs;
        for (const auto& step : c.steps) {
            switch (step.op) {
            case ParamOp::Bracket:
                // operator[] gives no inserted flag, so only the final contents are compared for
                // these steps.
                ours[step.key] = step.value;
                theirs[step.key] = step.value;
                break;
            case ParamOp::InsertOrAssign:
                // The flag is true only when a new key went in; replacing "k" must report false,
                // as std::map does.
                EXPECT_EQ(ours.insert_or_assign(step.key, step.value).second,
                          theirs.insert_or_assign(step.key, step.value).second)
                    << c.what << ": " << step.key;
                break;
            case ParamOp::Emplace:
                // Emplace on an existing key must leave the first value in place and report false.
                EXPECT_EQ(ours.emplace(step.key, step.value).second,
                          theirs.emplace(step.key, step.value).second)
                    << c.what << ": " << step.key;
                break;
            case ParamOp::Erase:
                // Erase returns how many pairs it removed: 1 for a present key, 0 for the missing
                // "zz", which must leave the map unchanged.
                EXPECT_EQ(ours.erase(step.key), theirs.erase(step.key)) << c.what << ": " << step.key;
                break;
            }
        }
        // After all steps, iteration order, size, conversion to std::map and construction back
        // from std::map must all match the reference.
        EXPECT_EQ(ParamPairsOf(ours), ParamPairsOf(theirs)) << c.what;
        EXPECT_EQ(ours.size(), theirs.size()) << c.what;
        EXPECT_EQ(ours.ToStdMap(), theirs) << c.what;
        EXPECT_EQ(CParamMap(theirs), ours) << c.what;
        // Every reference key must be found by all three lookups; the ASSERT stops before an end
        // iterator is dereferenced.
        for (const auto& [key, value] : theirs) {
            ASSERT_NE(ours.find(key), ours.end()) << c.what << ": " << key;
            EXPECT_EQ(ours.find(key)->second, value) << c.what << ": " << key;
            EXPECT_EQ(ours.at(key), value) << c.what << ": " << key;
            EXPECT_EQ(ours.count(key), 1u) << c.what << ": " << key;
        }
    }
}

TEST(ParamMapTest, MissingKeysAreAbsent) {
    const CParamMap map{{"b", "2"}, {"d", "4"}};
    // Probes the empty key, keys before, between and after the two present ones, a longer key
    // sharing a prefix, a different case and a high byte; at must throw std::out_of_range like
    // std::map::at.
    for (const char* key : {"", "a", "c", "e", "bb", "B", "\xFF"}) {
        EXPECT_EQ(map.find(key), map.end()) << key;
        EXPECT_EQ(map.count(key), 0u) << key;
        EXPECT_THROW((void)map.at(key), std::out_of_range) << key;
    }
    // A default-built map is empty; lookup and erase on it must find and remove nothing.
    CParamMap empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty.find("a"), empty.end());
    EXPECT_EQ(empty.erase("a"), 0u);
}

TEST(ParamMapTest, ListConstructionSortsAndKeepsTheFirstOfARepeatedKey) {
    // Both maps are built from the same list, so std::map's rule of keeping the first value of a
    // repeated key sets the expectation: x=2, then y=1.
    const CParamMap map{{"y", "1"}, {"x", "2"}, {"y", "3"}};
    const ParamStdMap expected{{"y", "1"}, {"x", "2"}, {"y", "3"}};
    EXPECT_EQ(ParamPairsOf(map), ParamPairsOf(expected));
}

TEST(ParamMapTest, EqualityComparesKeysAndValues) {
    struct Case {
        const char* what;
        CParamMap a, b;
        bool equal;
    };
    // Equality ignores the order the pairs were given in, since both maps sort; one extra pair
    // makes the maps unequal, even when its value is empty.
    const Case cases[] = {
        {"same pairs given in another order", {{"a", "1"}, {"b", "2"}}, {{"b", "2"}, {"a", "1"}}, true},
        {"both empty", {}, {}, true},
        {"a value differs", {{"a", "1"}}, {{"a", "2"}}, false},
        {"a key differs", {{"a", "1"}}, {{"b", "1"}}, false},
        {"one pair more", {{"a", "1"}}, {{"a", "1"}, {"b", ""}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
    }
}

TEST(ParamMapTest, EraseByIteratorReturnsTheNextPair) {
    CParamMap map{{"a", "1"}, {"b", "2"}, {"c", "3"}};
    // Erasing "b" must return an iterator to its successor "c", as std::map::erase does.
    const auto next = map.erase(map.find("b"));
    ASSERT_NE(next, map.end());
    EXPECT_EQ(next->first, "c");
    EXPECT_EQ(ParamPairsOf(map), (ParamPairs{{"a", "1"}, {"c", "3"}}));
}

TEST(ParamMapTest, TakeCompactMovesThePairsAndLeavesAnEmptyMap) {
    CParamMap builder;
    // Capacity is reserved first, so TakeCompact runs on a map that has spare room.
    builder.reserve(16);
    builder["b"] = "2";
    builder["a"] = "1";
    // TakeCompact must yield the pairs sorted and leave builder empty.
    const CParamMap taken = builder.TakeCompact();
    EXPECT_EQ(ParamPairsOf(taken), (ParamPairs{{"a", "1"}, {"b", "2"}}));
    EXPECT_TRUE(builder.empty());
    // The emptied builder must still accept new pairs.
    builder["c"] = "3";
    EXPECT_EQ(ParamPairsOf(builder), (ParamPairs{{"c", "3"}}));
}

} // namespace

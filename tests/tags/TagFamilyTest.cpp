/*
 * Tests MergeTagTables on two toy families whose handlers append their own names to one shared
 * string. Running "wait", "print" and "flip" after a merge therefore shows which entry kept each
 * name. The cases show that, for a shared name, the earlier family wins, and within one table the
 * earlier entry wins. Each clash is reported as name, keeper and loser, and the merge returns true
 * exactly when it reports one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tags/TagFamily.h"

namespace {

// Two families made as the engine's are, each with a table of names and handlers, that say
// which handler ran.
struct CAlphaFamily {
    std::string& heard;
    void TagWait(CScriptBlock&, bool) { heard += "alpha.wait "; }
    void TagPrint(CScriptBlock&, bool) { heard += "alpha.print "; }
};
struct CBetaFamily {
    std::string& heard;
    void TagWait(CScriptBlock&, bool) { heard += "beta.wait "; }
    void TagFlip(CScriptBlock&, bool) { heard += "beta.flip "; }
};

constexpr TTagEntry<CAlphaFamily> kAlphaTable[] = {
    {"wait", &CAlphaFamily::TagWait},
    {"print", &CAlphaFamily::TagPrint},
};
// The second "wait" points at TagPrint, so a wrongly kept entry would print "alpha.print" in place
// of "alpha.wait".
constexpr TTagEntry<CAlphaFamily> kAlphaRepeatingTable[] = {
    {"wait", &CAlphaFamily::TagWait},
    {"print", &CAlphaFamily::TagPrint},
    {"wait", &CAlphaFamily::TagPrint},
};
constexpr TTagEntry<CBetaFamily> kBetaOwnTable[] = {
    {"flip", &CBetaFamily::TagFlip},
};
constexpr TTagEntry<CBetaFamily> kBetaSharingTable[] = {
    {"wait", &CBetaFamily::TagWait},
    {"flip", &CBetaFamily::TagFlip},
};

// Builds a named CFamilyTags whose handlers are bound to `family`; N is deduced from the table
// array.
template <class Family, size_t N>
CFamilyTags Tags(std::string_view name, Family& family, const TTagEntry<Family> (&table)[N]) {
    CFamilyTags tags{name, {}};
    AddTagEntries(tags.tags, family, table);
    return tags;
}

TEST(TagFamilyTest, MergingTablesCatchesANameRegisteredTwice) {
    std::string heard;
    CAlphaFamily alpha{heard};
    CBetaFamily beta{heard};
    struct Case {
        const char* what;
        std::vector<CFamilyTags> families;
        std::vector<CTagClash> clashes;
        std::string heard; // running "wait", "print" and "flip"
    };
    const std::vector<Case> cases = {
        {"names of their own",
         {Tags("alpha", alpha, kAlphaTable), Tags("beta", beta, kBetaOwnTable)},
         {},
         "alpha.wait alpha.print beta.flip "},
        {"a shared name: the first family keeps it",
         {Tags("alpha", alpha, kAlphaTable), Tags("beta", beta, kBetaSharingTable)},
         {{"wait", "alpha", "beta"}},
         "alpha.wait alpha.print beta.flip "},
        {"the other order",
         {Tags("beta", beta, kBetaSharingTable), Tags("alpha", alpha, kAlphaTable)},
         {{"wait", "beta", "alpha"}},
         "beta.wait alpha.print beta.flip "},
        {"a name twice in one family's table: its first entry keeps it",
         {Tags("alpha", alpha, kAlphaRepeatingTable), Tags("beta", beta, kBetaOwnTable)},
         {{"wait", "alpha", "alpha"}},
         "alpha.wait alpha.print beta.flip "},
    };
    for (const Case& c : cases) {
        // The map starts with an extra "stale" entry. A final size of 3 (not 4) shows that the
        // merge replaces the map's old contents.
        TagMap map{{"stale", nullptr}};
        std::vector<CTagClash> clashes;
        EXPECT_EQ(MergeTagTables(c.families, map, clashes), !c.clashes.empty()) << c.what;
        EXPECT_EQ(clashes, c.clashes) << c.what;
        EXPECT_EQ(map.size(), 3u) << c.what;
        heard.clear();
        for (const char* name : {"wait", "print", "flip"}) {
            CScriptBlock block(name, 1);
            // The count check keeps `at` from throwing for a name the merge left out.
            if (map.count(name)) map.at(name)(block, false);
        }
        EXPECT_EQ(heard, c.heard) << c.what;
    }
}

} // namespace

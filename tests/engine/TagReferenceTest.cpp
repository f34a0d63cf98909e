// The game maker's tag reference (docs/tags.md) documents exactly the tags the engine knows: a
// tag added to a family's table without an entry, or an entry for a tag that is gone, fails.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "engine/Orvante.h"
#include "script/ScriptBlock.h"

namespace {

// The tag names of the reference: each level-3 heading holds one or more names in backticks.
std::multiset<std::string> DocumentedNames(const std::string& path) {
    std::ifstream in(path);
    std::multiset<std::string> names;
    const std::regex name("`([^`]+)`");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("### ", 0) != 0) continue;
        for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it)
            names.insert((*it)[1].str());
    }
    return names;
}

TEST(TagReferenceTest, EveryTagOfTheNameMapIsDocumentedOnceAndNothingElse) {
    const std::string path = std::string(ORVANTE_SOURCE_DIR) + "/docs/tags.md";
    const std::multiset<std::string> documented = DocumentedNames(path);
    ASSERT_FALSE(documented.empty()) << path << " has no tag headings";

    COrvante engine;
    std::set<std::string> known;
    for (const auto& [tag, handler] : engine.TagTable()) {
        // The jump that compiled if/loop blocks carry is no tag a script writes.
        if (tag != kJumpBlockName) known.insert(tag);
    }
    for (const std::string& tag : known)
        EXPECT_EQ(documented.count(tag), 1u) << "docs/tags.md: `" << tag << "` should have one entry";
    for (const std::string& tag : std::set<std::string>(documented.begin(), documented.end()))
        EXPECT_TRUE(known.count(tag))
            << "docs/tags.md documents `" << tag << "`, which the engine does not know";
}

} // namespace

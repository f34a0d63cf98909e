/*
 * Exercises the CDynamicVariables singleton, a store of named values of any type. Typed getters
 * give defaults for absent names, Lookup calls return true when a name is absent and leave their
 * output as it was, and a Set replaces any earlier value of the name.
 */
#include <gtest/gtest.h>

#include "core/DynamicVariables.h"

namespace {

class DynamicVariablesTest : public ::testing::Test {
protected:
    // Destroying the instance after each test gives the next test an empty store.
    void TearDown() override { CDynamicVariables::DestroyInstance(); }
    CDynamicVariables& store = CDynamicVariables::GetInstance();
};

TEST_F(DynamicVariablesTest, AbsentNamesGiveDefaults) {
    EXPECT_EQ(store.GetInt("ini.Width"), 0);
    EXPECT_FALSE(store.GetBool("ini.NoSave"));
    EXPECT_EQ(store.GetString("GameDataPath"), "");
    std::string text = "untouched";
    EXPECT_TRUE(store.LookupString("GameDataPath", text));
    EXPECT_EQ(text, "untouched");
    CDynamicVariables::StringMap map = {{"k", "v"}};
    EXPECT_TRUE(store.LookupStringMap("ApplicationArguments", map));
    EXPECT_EQ(map.size(), 1u);
}

TEST_F(DynamicVariablesTest, ASetReplacesAValueOfAnyType) {
    store.SetInt("x", 5);
    EXPECT_EQ(store.GetInt("x"), 5);
    store.SetString("x", "five");
    EXPECT_EQ(store.GetString("x"), "five");
    std::string out;
    // false means found, and out receives the stored string.
    EXPECT_FALSE(store.LookupString("x", out));
    EXPECT_EQ(out, "five");
    // Reading with another type than stored is a programming error.
    EXPECT_THROW(store.GetInt("x"), std::bad_any_cast);

    store.SetStringMap("ApplicationArguments", {{"fsr", ""}, {"0", "game"}});
    CDynamicVariables::StringMap args;
    EXPECT_FALSE(store.LookupStringMap("ApplicationArguments", args));
    EXPECT_EQ(args.at("0"), "game");
    EXPECT_EQ(args.count("fsr"), 1u);
}

TEST_F(DynamicVariablesTest, DestroyingTheInstanceStartsAnEmptyOne) {
    store.SetBool("ini.SideCut", true);
    CDynamicVariables::DestroyInstance();
    // GetInstance is called again, since store was bound before DestroyInstance.
    EXPECT_FALSE(CDynamicVariables::GetInstance().GetBool("ini.SideCut"));
}

} // namespace

// Lua that never returns, in each place the engine runs Lua, ends its tag with a Lua error when
// the stop check says so; the frame ends there, the game goes on from the next tag, and the
// save at exit still runs the game's onSave hook in full.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "support/EngineFixture.h"
#include "tags/LuaTags.h"

namespace {

constexpr const char* kStoppedText = "ゲームの終了が求められたため、Luaの実行を打ち切りました";

class LuaStopTest : public EngineFixture {
protected:
    // At level 2, where the stop's line is written: it only informs.
    void SetUp() override {
        EngineFixture::SetUp();
        CDynamicVariables::GetInstance().SetInt("ini.DebugLevel", 2);
    }
    std::unique_ptr<COrvante> MakeEngine() override { return std::make_unique<COrvante>(); }
    // The stop check says yes from its `stopAt`th question on.
    void StopAfter(int stopAt) {
        asked = 0;
        engine->SetStopCheck([this, stopAt] { return ++asked >= stopAt; });
    }
    void NoStop() {
        engine->SetStopCheck([] { return false; });
    }
    // The one line of `out` that reports the stop, or "" when none or several do.
    static std::string StopLine(const Lines& out) {
        std::string found;
        int count = 0;
        for (const std::string& line : out)
            if (line.size() >= std::string(kStoppedText).size() &&
                line.compare(line.size() - std::string(kStoppedText).size(), std::string::npos,
                             kStoppedText) == 0) {
                found = line;
                ++count;
            }
        return count == 1 ? found : "";
    }
    std::string Global(const char* name) {
        lua_State* L = engine->Lua().State();
        lua_getglobal(L, name);
        const std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1);
        lua_pop(L, 1);
        return text;
    }
    int asked = 0;
};

TEST_F(LuaStopTest, AnEndlessCallluaEndsItsTagAndTheFrame) {
    const std::vector<std::string> bodies = {
        "while true do end",
        "while true do pcall(function() while true do end end) end",
        "coroutine.wrap(function() while true do end end)()",
        "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) "
        "end",
        "local co = coroutine.wrap(function() while true do pcall(function() while true do end end) end end) "
        "co()",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        NoStop();
        Boot("[lua]\nfunction spin(engine)\n" + body +
             "\nend\n[/lua]\n[calllua function=spin]\n[debugprint data=after]\n");
        StopAfter(3);
        const Lines out = RunFrame();
        ASSERT_EQ(out.size(), 1u) << "the line after the tag waits for the next frame";
        EXPECT_EQ(out[0].rfind("main.iet(6): [calllua function=\"spin\"] ", 0), 0u) << out[0];
        EXPECT_NE(StopLine(out), "") << out[0];
        EXPECT_EQ(Status(), S::STATUS_RUN);
        NoStop();
        EXPECT_EQ(RunFrame(), (Lines{"main.iet(7): after"}));
    }
}

TEST_F(LuaStopTest, AnEndlessLuaBlockEndsWhereverItsScriptLoads) {
    // While the game runs, in a script that a jump loads.
    dir.WriteFile("spin.iet", "[lua]\nwhile true do end\n[/lua]\n[debugprint data=after]\n");
    NoStop();
    Boot("[debugprint data=before]\n[jump file=spin.iet]\n");
    StopAfter(3);
    Lines out = RunFrame();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "main.iet(1): before");
    // A block's lines are named by its end; the chunk's own count from its first line.
    EXPECT_EQ(out[1], std::string("spin.iet(3): [Lua] [string \"...\"]:2: ") + kStoppedText);
    NoStop();
    EXPECT_EQ(RunFrame(), (Lines{"spin.iet(4): after"}));

    // At the start, in the first script, which the reset loads.
    StopAfter(3);
    lines.clear();
    Boot("[lua]\nwhile true do pcall(function() while true do end end) end\n[/lua]\n[debugprint "
         "data=after]\n");
    out.clear();
    for (const auto& line : lines)
        out.push_back(line.substr(0, line.size() - 1));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], std::string("main.iet(3): [Lua] [string \"...\"]:2: ") + kStoppedText);
    NoStop();
    EXPECT_EQ(RunFrame(), (Lines{"main.iet(4): after"}));
}

TEST_F(LuaStopTest, AnEndlessFrameHookFailsOnceAndIsCleared) {
    NoStop();
    Boot("[lua]\nfunction spin(engine) while true do end end\n"
         "function setup(engine) engine:setEventHandler{onEnterFrame = 'spin'} end\n[/lua]\n"
         "[calllua function=setup]\n[wait time=100000]\n");
    EXPECT_EQ(RunFrame(), Lines{}); // the hook is set for the next frame
    EXPECT_EQ(engine->LuaTags().HookName(LuaHook::ON_ENTER_FRAME), "spin");
    StopAfter(2);
    const Lines out = NextFrame();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].rfind("[Lua] onEnterFrame spin: ", 0), 0u) << out[0];
    EXPECT_NE(StopLine(out), "");
    EXPECT_EQ(engine->LuaTags().HookName(LuaHook::ON_ENTER_FRAME), "");
    NoStop();
    EXPECT_EQ(NextFrame(), Lines{});
}

TEST_F(LuaStopTest, TheStopsLineOnlyInformsAndWaitsForLevelTwo) {
    struct Case {
        const char* place;
        std::string script;
    };
    const std::vector<Case> cases = {
        {"calllua", "[lua]\nfunction spin(engine) while true do end end\n[/lua]\n[calllua function=spin]\n"},
        {"a lua block", "[jump file=spin.iet]\n"},
        {"a frame hook", "[lua]\nfunction spin(engine) while true do end end\n"
                         "function setup(engine) engine:setEventHandler{onEnterFrame = 'spin'} end\n[/lua]\n"
                         "[calllua function=setup]\n[wait time=100000]\n"},
        {"a tag filter", "[lua]\nfunction spin(engine) while true do end end\n"
                         "function setup(engine) engine:setTagFilter{debugprint = spin} end\n[/lua]\n"
                         "[calllua function=setup]\n[debugprint data=x]\n"},
    };
    dir.WriteFile("spin.iet", "[lua]\nwhile true do end\n[/lua]\n");
    for (const int level : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.place) + " at level " + std::to_string(level));
            CDynamicVariables::GetInstance().SetInt("ini.DebugLevel", level);
            NoStop();
            Boot(c.script);
            // More questions than the tags before the loop ask: the loop's own end it.
            StopAfter(10);
            Lines out = RunFrame();
            for (const std::string& line : NextFrame())
                out.push_back(line);
            EXPECT_EQ(StopLine(out) != "", level == 2) << ::testing::PrintToString(out);
        }
    }
}

TEST_F(LuaStopTest, TheSaveAtExitRunsTheSaveHookInFullAfterAStop) {
    NoStop();
    Boot("[lua]\n"
         "function saving(engine) local n = 0 for i = 1, 200000 do n = n + 1 end saved = n end\n"
         "function setup(engine) engine:setEventHandler{onSave = 'saving'} end\n[/lua]\n"
         "[autosave allow=1]\n[calllua function=setup]\n*top\n[jump label=top]\n");
    // The request is answered once, as the window's is: the engine keeps it to the frame's end.
    // The tags before the loop have set the hook by then.
    asked = 0;
    engine->SetStopCheck([this] { return ++asked == 8; });
    RunFrame();
    EXPECT_EQ(asked, 8);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    engine->SaveAtExit();
    EXPECT_EQ(Global("saved"), "200000");
    // A new request while the hook runs still ends it.
    ASSERT_FALSE(engine->Lua().DoString("saved = nil"));
    asked = 0;
    engine->SetStopCheck([this] { return ++asked >= 2; });
    lines.clear();
    engine->SaveAtExit();
    EXPECT_EQ(Global("saved"), "nil");
    EXPECT_GE(asked, 2);
}

} // namespace

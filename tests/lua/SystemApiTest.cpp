// The engine object's methods of surfaces, input, touch and the operating system, against a
// fake engine with a real input object, touch object and stage.

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "LuaHostFixture.h"
#include "core/DynamicVariables.h"
#include "platform/null/MemoryClipboard.h"
#include "platform/null/MemoryRenderWindow.h"
#include "platform/null/NullInputSource.h"
#include "platform/posix/PosixProgramLauncher.h"
#include "shell/OrvanteTouch.h"
#include "shell/SystemServices.h"
#include "stage/Stage.h"
#include "support/TempDir.h"

namespace {

// The touch settings are the object's own; a test reads them back through this.
class CProbeTouch : public COrvanteTouch {
public:
    using COrvanteTouch::COrvanteTouch;
    // Each accessor returns the base touch object's own field unchanged, so TouchSettings can read
    // back what setUseMultiTouch, setUseTouchHold and setFlickSensitivity stored.
    int MaxTouches() const { return maxTouches; }
    bool LongPressEnabled() const { return longPressEnabled; }
    int SwipeDistance() const { return swipeDistance; }
};

class SystemApiTest : public LuaHostFixture {
protected:
    // The fake engine holds only pointers to these members, so they must outlive every call made
    // through it; tests that want an engine without input or touch set the pointers back to null.
    SystemApiTest() {
        host.engine.input = &input;
        host.engine.touch = &touch;
    }

    // Runs `body` as a function of the engine object `e`; "" when it ran, else the error.
    std::string Call(const std::string& body, const CLua::Parameters& parameters = {}) {
        // The chunk redefines the global probe on every call, so each call runs only the body it
        // was given; a syntax error in the body is returned as the error before anything is
        // called.
        const std::string error = Run("function probe(e, p)\n" + body + "\nend");
        if (!error.empty()) return error;
        // CallFunction answers true when the call failed, and only then is ResultText the error
        // text; a successful call gives "" whatever probe returned, so tests read results back
        // through globals such as r.
        return lua.CallFunction("probe", parameters) ? lua.ResultText() : "";
    }
    // The five input tests of one code as "PDEUC" letters, "-" for false.
    std::string Answers(int code) {
        const std::string c = std::to_string(code);
        // All five tests run in one chunk on the same code; for example, 'A' held on its first
        // update answers "PDE-C": pushed, down, a down edge, no up edge, decided.
        EXPECT_EQ(Call("r = (e:isPush(" + c + ") and 'P' or '-') .. (e:isDown(" + c +
                       ") and 'D' or '-') .. (e:isDownEdge(" + c + ") and 'E' or '-') .. (e:isUpEdge(" + c +
                       ") and 'U' or '-') .. (e:isDecide(" + c + ") and 'C' or '-')"),
                  "");
        return Global("r");
    }

    // Members initialize in declaration order: source must exist before input takes it, and input
    // before touch takes its address. The tests press keys and move the cursor through source, and
    // input reads them only on Update.
    std::shared_ptr<CNullInputSource> source = std::make_shared<CNullInputSource>();
    COrvanteInput input{source};
    CProbeTouch touch{&input};
};

TEST_F(SystemApiTest, OverrideKeyDecidesTheInputTestsUntilTheNextUpdate) {
    // "A" is held physically: a down edge, which decides.
    source->SetKeyDown('A', true);
    // The first Update that sees 'A' held turns it into a down edge, which is why the baseline row
    // has both E and C.
    input.Update(1000);
    ASSERT_EQ(Answers('A'), "PDE-C");
    const struct {
        const char* call;
        const char* a;   // the answers for "A"
        const char* one; // and for code 1
    } cases[] = {
        {"e:overrideKey{key = 1, status = 6}", "PDE-C", "PD---"},
        {"e:overrideKey{key = 65, status = 16}", "---U-", "PD---"},
        // Bit 0 is the override's own mark: a status without answer bits still overrides.
        {"e:overrideKey{key = 65, status = 1}", "-----", "PD---"},
        {"e:overrideKey{key = 320, status = 62}", "-----", "PD---"},
        {"e:overrideKey{key = 1.4, status = 32}", "-----", "----C"},
        {"e:overrideKey{key = 1, status = -1}", "-----", "-----"},
        {"e:overrideKey{status = 8, other = 'x'}", "--E--", "--E--"},
        {"e:overrideKey{}", "PDE-C", "-----"},
        {"e:overrideKey{key = 'A', status = 2}", "P----", "P----"},
    };
    // The rows run in order on one input object, and each override stays until the next Update. So
    // every row's expected answers include what earlier rows left: code 1 keeps "PD---" from the
    // first row until a later row changes it.
    for (const auto& c : cases) {
        ASSERT_EQ(Call(c.call), "") << c.call;
        EXPECT_EQ(Answers('A'), c.a) << c.call;
        EXPECT_EQ(Answers(1), c.one) << c.call;
    }
    ASSERT_EQ(Call("e:overrideKey{key = 1, status = 62}"), "");
    // The next Update drops the override set just before it, so code 1 answers nothing even though
    // 62 had set all five answer bits.
    input.Update(1016);
    EXPECT_EQ(Answers(1), "-----");
    EXPECT_EQ(Answers('A'), "-D---"); // held, no longer an edge, not yet repeating
}

TEST_F(SystemApiTest, BadArgumentsAreReportedAndGiveNil) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"bindSurface(1)", "bindSurfaceの引数が不正です"},
        {"bindSurfaceAsync({})", "bindSurfaceAsyncの引数が不正です"},
        {"unbindSurface(nil)", "unbindSurfaceの引数が不正です"},
        {"loadPngComments(false)", "loadPngCommentsの引数が不正です"},
        {"isPush('1')", "isPushの引数が不正です"},
        {"isDown({})", "isDownの引数が不正です"},
        {"isDownEdge(nil)", "isDownEdgeの引数が不正です"},
        {"isUpEdge(true)", "isUpEdgeの引数が不正です"},
        {"isDecide('x')", "isDecideの引数が不正です"},
        {"setUseMultiTouch('2')", "setUseMultiTouchの引数が不正です"},
        {"setUseTouchHold(1)", "setUseTouchHoldの引数が不正です"},
        {"setFlickSensitivity(nil)", "setFlickSensitivityの引数が不正です"},
        {"overrideKey(5)", "overrideKeyの引数が不正です"},
        {"overrideKey{key = 320}", "overrideKeyの引数が不正です"},
        {"overrideKey{key = -2, status = 2}", "overrideKeyの引数が不正です"},
        {"callShellExecute('/bin/true')", "callShellExecuteの引数が不正です"},
        {"writeClipboard(3)", "writeClipboardの引数が不正です"},
    };
    // Each bad call must give nil and exactly one console line, "Lua: " followed by the method's
    // message.
    for (const auto& c : cases) {
        // Methods without a result give none; the parentheses make that nil too.
        ASSERT_EQ(Call(std::string("r = type((e:") + c.call + "))"), "") << c.call;
        EXPECT_EQ(Global("r"), "nil") << c.call;
        // TakeConsole hands over what was written and leaves the console empty, so each case
        // checks only its own line.
        EXPECT_EQ(TakeConsole(), std::vector<std::string>{std::string("Lua: ") + c.message + "\n"}) << c.call;
    }
    // A rejected override changes nothing.
    EXPECT_EQ(Answers(1), "-----");
    // Key -2 and the other rejected override calls left no mark on code 0 either.
    EXPECT_EQ(input.GetOverride(0), 0);
}

TEST_F(SystemApiTest, AnObjectBoundToNoEngineDoesNothing) {
    // Each call inside the constructor gives no value, so the table gets no entries and next finds
    // none; a single non-nil result would make r false. Not even the bad isDown('bad') writes to
    // the console.
    ASSERT_EQ(
        Run("local x = CLua()\n"
            "r = {x:isPush(1), x:isLoadingSurface(nil), x:getTouchPoint(), x:getTouchCount(),\n"
            "     x:getMousePoint(), x:loadPngComments('a.png'), x:callShellExecute{file = '/bin/true'}}\n"
            "x:overrideKey{key = 1, status = 6}; x:isDown('bad'); x:dumpMemoryStatus()\n"
            "r = next(r) == nil"),
        "");
    EXPECT_EQ(Global("r"), "true");
    // The override sent through the unbound object did not reach this fixture's input.
    EXPECT_EQ(input.GetOverride(1), 0);
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(SystemApiTest, DumpMemoryStatusIsALevelTwoLine) {
    const struct {
        int mode;
        int level;
        bool written;
    } cases[] = {{1, 2, true}, {1, 3, true}, {1, 1, false}, {0, 2, false}};
    // Only mode 1 with level 2 or more writes the line; mode 0 at level 2 and mode 1 at level 1
    // stay silent. The method gives nil in every case.
    for (const auto& c : cases) {
        host.engine.debugMode = c.mode;
        host.engine.debugLevel = c.level;
        ASSERT_EQ(Call("r = type(e:dumpMemoryStatus())"), "");
        EXPECT_EQ(Global("r"), "nil");
        const std::vector<std::string> expected{"Lua: dumpMemoryStatusはVitaのみをサポートします\n"};
        EXPECT_EQ(TakeConsole(), c.written ? expected : std::vector<std::string>())
            << c.mode << " " << c.level;
    }
}

TEST_F(SystemApiTest, MouseAndTouchPointsAreInGameCoordinates) {
    // With no touches yet, getTouchPoint still gives a table, an empty one, and the count is 0.
    EXPECT_EQ(Call("local t = e:getTouchPoint(); r = type(t) .. tostring(next(t)) .. e:getTouchCount()"), "");
    EXPECT_EQ(Global("r"), "tablenil0");

    // A letterbox of 10 pixels on each side, the game at half the window's size.
    input.SetOffset(10.0f, 20.0f);
    input.SetScale(0.5f);
    // Worked numbers: x = (111 - 10) * 0.5 = 50.5 and y = (70 - 20) * 0.5 = 25, so the mouse point
    // keeps its fraction.
    source->SetCursor(111, 70);
    input.Update(1000);
    EXPECT_EQ(Call("local p = e:getMousePoint(); r = p.x .. ',' .. p.y"), "");
    EXPECT_EQ(Global("r"), "50.5,25");

    // Touch ids become the table's keys, here 7 and 2, rather than 1 and 2. That is why the chunk
    // counts entries with pairs: the # operator would not count these keys.
    touch.TouchDown(7, TPoint<int>(111, 70), 1000);
    touch.TouchDown(2, TPoint<int>(10, 23), 1010);
    EXPECT_EQ(
        Call("local t = e:getTouchPoint()\n"
             "r = e:getTouchCount() .. ' ' .. t[7].x .. ',' .. t[7].y .. ' ' .. t[2].x .. ',' .. t[2].y\n"
             "n = 0; for _ in pairs(t) do n = n + 1 end"),
        "");
    // 50.5 and 1.5 round up.
    EXPECT_EQ(Global("r"), "2 51,25 0,2");
    EXPECT_EQ(Global("n"), "2");
}

TEST_F(SystemApiTest, TouchSettings) {
    const struct {
        const char* call;
        int maxTouches;
        bool longPress;
        int swipe;
    } cases[] = {
        {"e:setUseMultiTouch(2.5)", 2, false, 40},      {"e:setUseMultiTouch(-1)", -1, false, 40},
        {"e:setUseTouchHold(true)", -1, true, 40},      {"e:setUseTouchHold(false)", -1, false, 40},
        {"e:setFlickSensitivity(12.7)", -1, false, 13}, {"e:setFlickSensitivity(-1)", -1, false, -1},
    };
    // The rows share one touch object and each changes one setting, so the others carry over from
    // earlier rows. The expected values show the stored forms: 2.5 becomes 2, 12.7 becomes 13, and
    // -1 is kept as given. The untouched swipe distance starts at 40.
    for (const auto& c : cases) {
        ASSERT_EQ(Call(c.call), "") << c.call;
        EXPECT_EQ(touch.MaxTouches(), c.maxTouches) << c.call;
        EXPECT_EQ(touch.LongPressEnabled(), c.longPress) << c.call;
        EXPECT_EQ(touch.SwipeDistance(), c.swipe) << c.call;
    }
}

TEST_F(SystemApiTest, WithoutInputTouchOrStageThereIsNothingToAnswer) {
    host.engine.input = nullptr;
    host.engine.touch = nullptr;
    // With input and touch null and no stage set, every call here runs without an error. The
    // queries fall back to false, nil, 0 or an empty table.
    ASSERT_EQ(Call("e:overrideKey{key = 1, status = 6}; e:bindSurface('x.png'); e:setUseMultiTouch(1)\n"
                   "r = tostring(e:isPush(1)) .. tostring(e:getMousePoint()) .. e:getTouchCount() ..\n"
                   "    tostring(next(e:getTouchPoint())) .. tostring(e:isLoadingSurface(nil))"),
              "");
    EXPECT_EQ(Global("r"), "falsenil0nilfalse");
    // The override went nowhere, because the engine no longer points at this input object.
    EXPECT_EQ(input.GetOverride(1), 0);
    // A bad code is still a bad argument.
    ASSERT_EQ(Call("e:overrideKey{key = 400}"), "");
    EXPECT_EQ(TakeConsole(), std::vector<std::string>{"Lua: overrideKeyの引数が不正です\n"});
}

TEST_F(SystemApiTest, PngCommentsAsATable) {
    TempDir dir;
    dir.WriteFile("plain.png", "not a PNG at all");
    const struct {
        std::string name;
        const char* result;
        const char* message;
    } cases[] = {
        {TestDataPath("images/png_text.png"),
         "Author=testdata gen.sh;Title=quad test;comment=Test comment: quadrants red/lime/blue + gray ramp;",
         ""},
        {TestDataPath("images/png_rgb8.png"), "", ""},
        {dir / "missing.png", "nil", "loadPngCommentsで対象のファイルが見つかりません"},
        {dir / "plain.png", "nil", "loadPngCommentsで対象のファイルからコメントを読み込めません"},
    };
    // The keys are sorted before they are joined because pairs gives no fixed order. A PNG without
    // text gives an empty table, hence "" rather than "nil".
    for (const auto& c : cases) {
        ASSERT_EQ(Call("local t = e:loadPngComments(p.name)\n"
                       "if not t then r = 'nil' return end\n"
                       "local keys = {}; for k in pairs(t) do keys[#keys + 1] = k end; table.sort(keys)\n"
                       "r = ''; for _, k in ipairs(keys) do r = r .. k .. '=' .. t[k] .. ';' end",
                       {{"name", c.name}}),
                  "");
        EXPECT_EQ(Global("r"), c.result) << c.name;
        const std::vector<std::string> expected{std::string("Lua: ") + c.message + "\n"};
        // An empty message marks a case that must write nothing to the console.
        EXPECT_EQ(TakeConsole(), *c.message ? expected : std::vector<std::string>()) << c.name;
    }
}

// The stage's own surface manager, which loads the images through the stage's loaders.
class SurfaceApiTest : public SystemApiTest {
protected:
    // The base constructor has already pointed the engine at input and touch; this one adds the
    // stage, which the members below have built by now.
    SurfaceApiTest() { host.engine.stage = &stage; }

    // The size matches the memory window; the large cache lets an unbound image stay cached
    // instead of being evicted.
    static CDynamicVariables Settings() {
        CDynamicVariables settings;
        settings.SetInt("ini.Width", 320);
        settings.SetInt("ini.Height", 240);
        // Room for the test images once nobody holds them.
        settings.SetInt("ini.SurfaceCacheSize", 1 << 20);
        return settings;
    }
    // Loaded means some holder still references the image; Cached means it was given up but kept
    // for a later bind.
    bool Loaded(const std::string& name) { return stage.Surfaces()->GetLoadedMap().count(name) != 0; }
    bool Cached(const std::string& name) { return stage.Surfaces()->GetCacheMap().count(name) != 0; }

    CMemoryRenderWindow window{320, 240};
    CStage stage{&window, Settings()};
    const std::string image = TestDataPath("images/png_rgb8.png");
    const std::string other = TestDataPath("images/png_gray8.png");
};

TEST_F(SurfaceApiTest, BindAndUnbindCountReferences) {
    const CLua::Parameters names{{"image", image}};
    // A bind loads the image at once, so it is in the loaded map before the call returns.
    ASSERT_EQ(Call("e:bindSurface(p.image)", names), "");
    ASSERT_TRUE(Loaded(image));
    // A second bind and one unbind leave the first reference.
    ASSERT_EQ(Call("e:bindSurface(p.image); e:unbindSurface(p.image)", names), "");
    EXPECT_TRUE(Loaded(image));
    // The last unbind gives the image up to the cache.
    ASSERT_EQ(Call("e:unbindSurface(p.image)", names), "");
    EXPECT_FALSE(Loaded(image));
    EXPECT_TRUE(Cached(image));
    // Unbinding what nobody holds, or an image that cannot be loaded, changes nothing.
    ASSERT_EQ(Call("e:unbindSurface(p.image); e:bindSurface('no-such-image.png')", names), "");
    EXPECT_TRUE(Cached(image));
    EXPECT_TRUE(stage.Surfaces()->GetLoadedMap().empty());
    EXPECT_TRUE(TakeConsole().empty());
}

TEST_F(SurfaceApiTest, AsynchronousBindsAndTheLoadQueue) {
    // With the loader stopped, requests stay queued.
    stage.Surfaces()->StopLoader();
    const CLua::Parameters names{{"image", image}, {"other", other}};
    const char* const query =
        "r = tostring(e:isLoadingSurface(p.image)) .. ' ' ..\n"
        "    tostring(e:isLoadingSurface(p.other)) .. ' ' .. tostring(e:isLoadingSurface(nil))";
    ASSERT_EQ(Call("e:bindSurfaceAsync(p.image)", names), "");
    ASSERT_EQ(Call(query, names), "");
    // The image is queued, the other is not, and nil asks whether anything at all is queued.
    EXPECT_EQ(Global("r"), "true false true");
    // Any value but a string asks about the whole queue.
    ASSERT_EQ(Call("r = tostring(e:isLoadingSurface(5)) .. tostring(e:isLoadingSurface({}))"), "");
    EXPECT_EQ(Global("r"), "truetrue");
    // An unbind withdraws a queued request.
    ASSERT_EQ(Call("e:bindSurfaceAsync(p.other); e:unbindSurface(p.image)", names), "");
    ASSERT_EQ(Call(query, names), "");
    EXPECT_EQ(Global("r"), "false true true");
    // Once the queue is cleared, no request remains and nothing was loaded.
    ASSERT_EQ(Call("e:clearSurfaceLoadQueue()"), "");
    ASSERT_EQ(Call(query, names), "");
    EXPECT_EQ(Global("r"), "false false false");
    EXPECT_TRUE(stage.Surfaces()->GetLoadedMap().empty());

    // With the loader running, the finished load holds the requester's reference.
    stage.Surfaces()->StartLoader();
    ASSERT_EQ(Call("e:bindSurfaceAsync(p.image)", names), "");
    // The wait is capped at 500 steps of 10 ms, about 5 seconds, so a loader that never finishes
    // fails the expectation instead of hanging.
    for (int i = 0; i < 500 && stage.Surfaces()->IsLoading(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Loaded(image));
    ASSERT_EQ(Call("e:unbindSurface(p.image)", names), "");
    EXPECT_FALSE(Loaded(image));
}

// The software renderer has no shaders, and characters need them: the layer is made, empty,
// and there is no player. The argument checks come first, whatever the renderer.
TEST_F(SurfaceApiTest, EmoteLayersOnTheSoftwareRendererAreEmptyAndHaveNoPlayer) {
    const CLua::Parameters names{{"image", image}};
    // The call succeeds silently with nil, yet the layer is made under the dotted id.
    ASSERT_EQ(Call("r = tostring(e:createEmoteLayer{id = 'chara.body', files = {p.image}})", names), "");
    EXPECT_EQ(Global("r"), "nil");
    EXPECT_TRUE(TakeConsole().empty());
    ASSERT_NE(stage.RootLayer()->FindLayer("chara.body"), nullptr);
    struct Case {
        const char* call;
        const char* message;
    } const cases[] = {
        {"e:getEmoteLayer{id = 'chara.body'}", "指定されたレイヤーはE-moteレイヤーではありません"},
        {"e:getEmoteLayer{id = 'chara.face'}", "指定されたレイヤーが見つかりません"},
        // A container has no pages.
        {"e:getEmoteLayer{id = 'chara', next = true}",
         "指定されたレイヤーは通常のレイヤーまたはE-moteレイヤーではありません"},
        {"e:getEmoteLayer{id = 'chara'}", "指定されたレイヤーはE-moteレイヤーではありません"},
        {"e:getEmoteLayer(1)", "createEmoteLayerの引数が不正です"},
        {"e:createEmoteLayer('chara')", "createEmoteLayerの引数が不正です"},
        {"e:createEmoteLayer{id = 'other', files = {p.image, 'no-such.emt'}}",
         "createEmoteLayerで対象のファイルが見つかりません"},
        {"e:createEmoteLayer{id = 'other', files = {p.image, 5}}",
         "createEmoteLayerで対象のファイルが見つかりません"},
    };
    // Each failing call gives nil and writes one console line with its own message.
    for (const Case& c : cases) {
        ASSERT_EQ(Call(std::string("r = tostring(") + c.call + ")", names), "") << c.call;
        EXPECT_EQ(Global("r"), "nil") << c.call;
        EXPECT_EQ(TakeConsole(), std::vector<std::string>{std::string("Lua: ") + c.message + "\n"}) << c.call;
    }
    // The file check fails before the layer is made, so no layer "other" exists after the failed
    // calls.
    EXPECT_EQ(stage.RootLayer()->FindLayer("other"), nullptr);
}

// Programs started by the tests: a script that writes its arguments beside itself and exits
// with its first one, and one that ends only when told to.
class ShellExecuteTest : public LuaHostFixture {
protected:
    ShellExecuteTest() {
        // echo.sh writes each argument on its own line to echo.sh.args next to itself and exits
        // with its first argument. slow.sh polls for slow.sh.go up to 1000 times at 10 ms, then
        // writes slow.sh.<arg>.done and exits 9.
        dir.WriteFile("echo.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit \"$1\"\n");
        dir.WriteFile("slow.sh", "#!/bin/sh\ni=0\nwhile [ ! -e \"$0.go\" ] && [ $i -lt 1000 ]; do\n"
                                 "  sleep 0.01; i=$((i + 1))\ndone\n: > \"$0.$1.done\"\nexit 9\n");
        for (const char* name : {"echo.sh", "slow.sh"})
            std::filesystem::permissions(dir.Path() / name, std::filesystem::perms::owner_all);
        SystemServices services;
        services.launcher = launcher;
        // The launcher is installed for the whole process, so the destructor must reset the
        // services, or later tests would still launch through this fixture's directory.
        SetSystemServices(services);
    }
    ~ShellExecuteTest() override { SetSystemServices({}); }
    std::string Call(const std::string& request) {
        // The call's result is stored in the global r, and the fixture's directory reaches the
        // chunk as p.dir.
        const std::string error = Run("function probe(e, p) r = e:callShellExecute(" + request + ") end");
        if (!error.empty()) return error;
        return lua.CallFunction("probe", {{"dir", dir.Path().string()}}) ? lua.ResultText() : "";
    }

    TempDir dir;
    // dir is declared first, so its path exists when the launcher is built from it.
    std::shared_ptr<CPosixProgramLauncher> launcher =
        std::make_shared<CPosixProgramLauncher>(dir.Path().string());
};

TEST_F(ShellExecuteTest, WaitsForTheExitCodeOnlyWhenBlocking) {
    const struct {
        const char* request;
        const char* result;
        const char* arguments; // what echo.sh received, "" when it did not run
    } cases[] = {
        {"{file = p.dir .. '/echo.sh', option = '5 \"two words\" $HOME;x', block = true}", "5",
         "5\ntwo words\n$HOME;x\n"},
        {"{file = p.dir .. '/echo.sh', option = '0', block = true, extra = 1}", "0", "0\n"},
        {"{file = p.dir .. '/missing.sh', option = '3', block = true}", "0", ""},
        {"{file = 5, option = '3', block = true}", "0", ""},
        {"{option = '3', block = true}", "0", ""},
        // Not waited for (a block that is no boolean does not wait): these end when told to.
        {"{file = p.dir .. '/slow.sh', option = 'a', block = 1}", "0", ""},
        {"{file = p.dir .. '/slow.sh', option = 'b'}", "0", ""},
    };
    // The args file is removed first, so its presence proves that this row's echo.sh ran.
    for (const auto& c : cases) {
        std::filesystem::remove(dir.Path() / "echo.sh.args");
        const auto start = std::chrono::steady_clock::now();
        // The first row shows how option is split: double quotes keep "two words" together, while
        // $HOME and ; pass through literally. The blocking result is the exit code, 5.
        ASSERT_EQ(Call(c.request), "") << c.request;
        EXPECT_EQ(Global("r"), c.result) << c.request;
        // Without slow.sh.go the slow script runs for about 10 seconds, so finishing under 5
        // seconds shows that the non-blocking rows did not wait.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.request;
        const bool ran = std::filesystem::exists(dir.Path() / "echo.sh.args");
        EXPECT_EQ(ran ? dir.ReadFile("echo.sh.args") : "", c.arguments) << c.request;
    }
    EXPECT_TRUE(TakeConsole().empty());
    // The slow ones were left running, and end once told to.
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "slow.sh.a.done"));
    // The go file releases both slow scripts; the loop below waits at most about 5 seconds for
    // both done markers.
    dir.WriteFile("slow.sh.go", "");
    for (int i = 0; i < 500 && !(std::filesystem::exists(dir.Path() / "slow.sh.a.done") &&
                                 std::filesystem::exists(dir.Path() / "slow.sh.b.done"));
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "slow.sh.b.done"));
}

TEST(WriteClipboardTest, TheTextGoesOutAsUtf8) {
    auto clipboard = std::make_shared<CMemoryClipboard>();
    SystemServices services;
    services.clipboard = clipboard;
    SetSystemServices(services);
    // Each host reads script strings in its own charset: the Shift_JIS host gets converted text,
    // yet the clipboard must receive the same UTF-8 either way.
    for (CharsetKind charset : {UTF_8, SHIFT_JIS}) {
        CFakeLuaHost host(charset);
        CLua lua(host);
        const std::string text = charset == SHIFT_JIS ? Utf8ToSjis("選択肢の本文") : "選択肢の本文";
        // DoString and CallFunction answer false on success, so these asserts require the calls to
        // run without an error.
        ASSERT_FALSE(lua.DoString("function copy(e, p) e:writeClipboard(p.text) end"));
        ASSERT_FALSE(lua.CallFunction("copy", {{"text", text}}));
        EXPECT_EQ(clipboard->text, "選択肢の本文");
    }
    // A clipboard that refuses loses the text without a word to the script.
    clipboard->refuse = true;
    CFakeLuaHost host;
    host.engine.debugMode = 1;
    host.engine.debugLevel = 2;
    CLua lua(host);
    ASSERT_FALSE(lua.DoString("function copy(e) e:writeClipboard('later') end"));
    // The call still succeeds, the clipboard keeps the earlier text, and even with debug mode 1 at
    // level 2 nothing reaches the console.
    EXPECT_FALSE(lua.CallFunction("copy"));
    EXPECT_EQ(clipboard->text, "選択肢の本文");
    EXPECT_TRUE(host.console.empty());
    // Reset the process-wide services so that later tests do not see this clipboard.
    SetSystemServices({});
}

} // namespace

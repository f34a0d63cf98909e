/*
 * Tests the "dialog" and "ime" tags under both charsets. Each case runs a script through the fake
 * engine, feeds window messages straight to the dialog or entry, and checks the engine's recorded
 * calls, the variables written and the log. The fixture pins the clock to its `now` field, so a
 * test decides the time the dialog and field see and advances it before sending keys. SetUp
 * switches the process charset to the parameter before any script is parsed. The members are
 * declared in dependency order, because each tag family takes references to the ones above it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/Clock.h"
#include "core/DynamicVariables.h"
#include "core/File.h"
#include "platform/null/MemoryRenderWindow.h"
#include "shell/Ime.h"
#include "shell/InputCode.h"
#include "shell/TextField.h"
#include "stage/Stage.h"
#include "tags/BacklogTags.h"
#include "tags/ClickGlyph.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"
#include "tags/SystemTags.h"
#include "tags/TextTags.h"
#include "tags/VariableTags.h"
#include "text/FontRenderer.h"
#include "text/LinkableTextLayer.h"

namespace {

using Strings = std::vector<std::string>;

// The "dialog" and "ime" tags on a fake engine with no window: the tests hand the messages
// that the game window would receive to the box themselves.
class SystemTagsDialogTest : public ::testing::TestWithParam<CharsetKind> {
protected:
    // The lambda captures `this`, so the clock reads this fixture's `now` and is valid only while
    // the fixture lives.
    SystemTagsDialogTest() {
        SetClockForTesting([this] { return now; });
    }
    // Installing an empty function drops that capture before `now` is destroyed, so no later test
    // reads a dead fixture.
    ~SystemTagsDialogTest() override { SetClockForTesting({}); }
    void SetUp() override {
        // The parser reads scripts in the process's charset.
        SetCharsetKind(GetParam());
        system.AddTags(map);
        text.AddTags(map);
    }
    // Puts back Shift_JIS, the charset that the other suites here also restore on teardown.
    void TearDown() override { SetCharsetKind(SHIFT_JIS); }

    // Builds one window message and hands it to the dialog as the game window would. It returns
    // the dialog's OnMessage result, which one test checks is false after Return.
    bool Send(WindowMessageType type, int key = 0, const std::string& value = {}) {
        WindowMessage message;
        message.type = type;
        message.key = key;
        message.text = value;
        return system.Dialog().OnMessage(message);
    }
    // Engine text of UTF-8 source text.
    std::string E(const std::string& utf8) const { return engine.FromUtf8(utf8); }

    uint64_t now = 1000;
    // The engine takes the charset parameter, so E() turns UTF-8 source text into that encoding.
    CFakeEngine engine{GetParam()};
    CModeTags modes{engine};
    CSystemTags system{engine, modes};
    CBacklogTags backlog{engine, modes};
    CClickGlyph glyph{engine};
    // There is no player factory, because these tests play no sound; the sound family is built
    // only because CVariableTags needs it.
    CSoundTags sound{engine, modes, std::make_shared<CFileFactory>(), nullptr};
    CVariableTags variables{engine, sound};
    CTextTags text{engine, backlog, glyph, variables};
    TagMap map;
};

// The text is cut at textfieldsize=3 characters. For Shift_JIS, the refused character is dropped
// and "太郎" plus "花子" keeps "太郎花". For UTF-8, "太郎" plus the accepted character is already three, so
// "花子" is cut off entirely.
TEST_P(SystemTagsDialogTest, InputDialogStoresTheAnswerInTheGamesEncoding) {
    engine.Run(map, E("[dialog title=名前 message=太郎 varname=ok textfield=name textfieldsize=3]"));
    EXPECT_EQ(engine.TakeCalls(), Strings{"status 9"});
    const CDialog& dialog = system.Dialog();
    ASSERT_TRUE(dialog.IsOpen());
    EXPECT_TRUE(dialog.IsInputMode());
    EXPECT_TRUE(dialog.HasCancel());
    EXPECT_EQ(dialog.GetTitle(), "名前");
    EXPECT_EQ(dialog.GetEdit().GetText(), "太郎");
    // A character the game cannot hold is refused whole, with a line in the log.
    Send(WindowMessageType::TEXT_INPUT, 0, "\xF0\x9F\x98\x80");
    EXPECT_EQ(dialog.GetEdit().GetText(), GetParam() == UTF_8 ? "太郎\xF0\x9F\x98\x80" : "太郎");
    EXPECT_EQ(engine.log.size(), GetParam() == UTF_8 ? 0u : 1u);
    Send(WindowMessageType::TEXT_INPUT, 0, "花子");
    now += 600;
    EXPECT_FALSE(Send(WindowMessageType::KEY_DOWN, kKeyReturn));
    EXPECT_FALSE(dialog.IsOpen());
    EXPECT_EQ(engine.TakeCalls(), Strings{"restore"});
    // A value of 1 marks an answer given with Return; a dialog closed from code writes 0 instead,
    // as the next test shows.
    EXPECT_EQ(engine.variables.GetInt("ok"), 1);
    // Cut to three whole characters of the engine's encoding.
    EXPECT_EQ(engine.variables.GetString("name"), E(GetParam() == UTF_8 ? "太郎\xF0\x9F\x98\x80" : "太郎花"));
}

// The message dialog has no varname or textfield, so Escape writes no "ok" and leaves "name"
// alone. The second dialog is closed through CloseDialog, which records "restore" after the
// opening call and writes 0 and "" to its two variables.
TEST_P(SystemTagsDialogTest, MessageDialogStoresNothingAndAWindowButtonCancels) {
    engine.variables.SetString("name", "kept");
    engine.Run(map, E("[dialog message=お知らせ]"));
    ASSERT_TRUE(system.Dialog().IsOpen());
    EXPECT_FALSE(system.Dialog().IsInputMode());
    EXPECT_FALSE(system.Dialog().HasCancel());
    now += 600;
    Send(WindowMessageType::KEY_DOWN, kKeyEscape);
    EXPECT_EQ(engine.variables.Find("ok"), nullptr);
    EXPECT_EQ(engine.variables.GetString("name"), "kept");

    engine.TakeCalls();
    engine.Run(map, "[dialog message=x varname=ok textfield=name]");
    system.CloseDialog();
    EXPECT_FALSE(system.Dialog().IsOpen());
    EXPECT_EQ(engine.TakeCalls(), (Strings{"status 9", "restore"}));
    EXPECT_EQ(engine.variables.GetInt("ok"), 0);
    EXPECT_EQ(engine.variables.GetString("name"), "");
}

// The second dialog is asked for while the first is still open. It fails at once: the wait ends in
// the same run ("restore"), "ok" gets 0, and one log line explains why.
TEST_P(SystemTagsDialogTest, DialogThatCannotOpenDoesNotLeaveTheScriptWaiting) {
    engine.Run(map, "[dialog message=one varname=ok]");
    engine.TakeCalls();
    engine.Run(map, "[dialog message=two varname=ok]");
    EXPECT_EQ(engine.TakeCalls(), (Strings{"status 9", "restore"}));
    EXPECT_EQ(engine.variables.GetInt("ok"), 0);
    ASSERT_EQ(engine.log.size(), 1u);
    EXPECT_NE(engine.log[0].find("ダイアログを開けませんでした。"), std::string::npos);
    // A debugger run passes over a dialog.
    system.Dialog().Destroy();
    engine.runToIndex = 5;
    engine.Run(map, "[dialog message=three]");
    EXPECT_FALSE(system.Dialog().IsOpen());
    EXPECT_TRUE(engine.TakeCalls().empty());
}

// Typed text reaches the variable only on Return. After "期" the variable still holds the default
// "初", and Return stores "初期" and ends the wait with "restore".
TEST_P(SystemTagsDialogTest, TextFieldKeepsTheVariableAndEndsTheWaitOnEnter) {
    engine.Run(map, E("[ime type=field left=10 top=20 width=100 height=16 varname=v default=初]"));
    EXPECT_EQ(engine.TakeCalls(), Strings{"status 4"});
    const std::shared_ptr<CTextField> field = text.TextField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->GetX(), 10);
    EXPECT_EQ(field->GetHeight(), 16);
    EXPECT_EQ(field->GetText(), "初");
    WindowMessage message;
    message.type = WindowMessageType::TEXT_INPUT;
    message.text = "期";
    field->OnHostMessage(message);
    EXPECT_EQ(engine.variables.GetString("v"), E("初"));
    message.type = WindowMessageType::KEY_DOWN;
    message.key = kKeyReturn;
    now += 1001;
    field->OnHostMessage(message);
    EXPECT_EQ(engine.variables.GetString("v"), E("初期"));
    EXPECT_EQ(engine.TakeCalls(), Strings{"restore"});
    // The field goes in the next frame, not inside its own callback.
    EXPECT_TRUE(text.TextField());
    for (auto& call : engine.deferred)
        call();
    EXPECT_FALSE(text.TextField());
}

// Destroying the Release member empties the entries and clears engine.stage even when an ASSERT
// returns early. It is declared after the stage and window, so it is destroyed before them.
TEST_P(SystemTagsDialogTest, ComposedEntryFillsItsVariableOnlyOnInput) {
    // Composed into the current message layer: drawing the first text is no input, so the
    // variable appears only when the player types, and then holds the first text and the typed.
    CMemoryRenderWindow window{320, 240};
    CStage stage{&window, CDynamicVariables()};
    engine.stage = &stage;
    // The entries go before the stage whose layer they draw into, whatever the test's outcome.
    struct Release {
        CTextTags& text;
        CFakeEngine& engine;
        ~Release() {
            text.ResetTextEntry();
            engine.stage = nullptr;
        }
    } release{text, engine};
    // The layer has an empty font list; the entries only need a current message layer to draw
    // into.
    stage.SetCurrentMessageLayer(std::make_shared<CLinkableTextLayer>(
        std::make_shared<CFontRenderer>(std::vector<FontPtr>{}, stage.Renderer()), stage.Renderer()));
    struct Case {
        const char* tag;
        const char* variable;
        const char* typed;
    };
    const Case cases[] = {
        {"[ime varname=a default=初め]", "a", "初め期"},
        {"[ime varname=b]", "b", "期"},
    };
    // For each case, the variable is absent after the tag. One TEXT_INPUT that the entry does not
    // consume then creates it, holding the default text followed by the typed text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        engine.Run(map, E(c.tag));
        ASSERT_TRUE(text.Ime());
        EXPECT_EQ(engine.variables.Find(c.variable), nullptr) << "filled before any input";
        WindowMessage message;
        message.type = WindowMessageType::TEXT_INPUT;
        message.text = "期";
        EXPECT_FALSE(text.Ime()->OnMessage(message));
        ASSERT_NE(engine.variables.Find(c.variable), nullptr);
        EXPECT_EQ(engine.variables.GetString(c.variable), E(c.typed));
    }
    // A text field, as before, leaves the variable alone until a key changes its text.
    engine.Run(map, E("[ime type=field left=1 top=2 width=50 height=16 varname=c default=初め]"));
    EXPECT_EQ(engine.variables.Find("c"), nullptr);
}

// Return on the first field schedules its release as a deferred call. A second field opens before
// that call runs, and running the call must not remove the newer field.
TEST_P(SystemTagsDialogTest, ReleaseOfAFinishedEntrySparesItsReplacement) {
    engine.Run(map, "[ime type=field varname=v]");
    now += 2000;
    WindowMessage enter;
    enter.type = WindowMessageType::KEY_DOWN;
    enter.key = kKeyReturn;
    text.TextField()->OnHostMessage(enter);
    engine.Run(map, "[ime type=field varname=w]");
    const std::shared_ptr<CTextField> second = text.TextField();
    for (auto& call : engine.deferred)
        call();
    EXPECT_EQ(text.TextField(), second);
}

// Names the two instantiations Utf8 and ShiftJis instead of by index.
INSTANTIATE_TEST_SUITE_P(Charsets, SystemTagsDialogTest, ::testing::Values(UTF_8, SHIFT_JIS),
                         [](const auto& info) { return info.param == UTF_8 ? "Utf8" : "ShiftJis"; });

} // namespace

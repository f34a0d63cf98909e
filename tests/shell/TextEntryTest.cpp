/*
 * Drives text entry through CWindow::WindowProc with messages built by Send, Key, Commit and
 * Compose. The messages are aimed at a null native window, which records whether text input is on
 * and where its caret is, and which queues posted messages. The clock is replaced by `now`, so
 * each test decides how long after creation Enter comes. The tests check the change and enter
 * reports, the composition drawn by CIme into a RecordingTarget, the text filters that refuse
 * commits, and the handling of Alt keys.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "platform/null/NullWindow.h"
#include "shell/Ime.h"
#include "shell/InputCode.h"
#include "shell/TextField.h"
#include "shell/Window.h"

namespace {

// The game window that the text field and the entry hook, with the messages it receives.
class TextEntryTest : public ::testing::Test {
protected:
    TextEntryTest() {
        SetClockForTesting([this] { return now; });
        native->SetDesktopArea({0, 0, 1920, 1080});
        (void)window.Create(0, 0, 800, 600, "Test", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr);
    }
    // Restores the real clock so later tests do not read the frozen `now`.
    ~TextEntryTest() override { SetClockForTesting({}); }

    void Send(WindowMessageType type, int key = 0, std::string text = {}, int x = 0) {
        WindowMessage message;
        message.type = type;
        message.window = native.get();
        message.key = key;
        message.text = std::move(text);
        message.x = x;
        CWindow::WindowProc(message);
    }
    // repeat marks a key held down from before, which both the field and the entry ignore for
    // Enter.
    void Key(int key, bool repeat = false) {
        WindowMessage message;
        message.type = WindowMessageType::KEY_DOWN;
        message.window = native.get();
        message.key = key;
        message.repeat = repeat;
        CWindow::WindowProc(message);
    }
    void Commit(const std::string& text) { Send(WindowMessageType::TEXT_INPUT, 0, text); }
    // The composition's byte length goes in x.
    void Compose(const std::string& text) {
        Send(WindowMessageType::TEXT_EDITING, 0, text, int(text.size()));
    }

    // Starts above zero so that time can move on from the field's creation.
    uint64_t now = 5000;
    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
    CWindow window{native};
    std::vector<std::string> changes;
    int enters = 0;
};

// The caret box is the field's box: 10,20 with size 200x24 gives 10,20,210,44. Each report carries
// the text before the change. "a" comes before 名 and "a名" before 前, and Backspace reports "a名前"
// before deleting 前.
TEST_F(TextEntryTest, FieldReportsTheTextBeforeEachCharacter) {
    CTextField field;
    field.SetOnChange([this](const std::string& text) { changes.push_back(text); });
    field.SetOnEnter([this] { ++enters; });
    ASSERT_FALSE(field.Create(10, 20, 200, 24, "a"));
    EXPECT_TRUE(native->IsTextInputOn());
    EXPECT_EQ(native->GetTextInputCaret(), (WindowRect{10, 20, 210, 44}));
    // One commit of two characters reports twice, each with the text before it.
    Commit("\xE5\x90\x8D\xE5\x89\x8D"); // 名前
    Key(kKeyBackspace);
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "a\xE5\x90\x8D", "a\xE5\x90\x8D\xE5\x89\x8D"}));
    EXPECT_EQ(field.GetText(), "a\xE5\x90\x8D");
    // Enter within a second of the field's creation reports the text but does not end it.
    now += 1000;
    Key(kKeyReturn);
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(changes.back(), "a\xE5\x90\x8D");
    now += 1;
    Key(kKeyReturn, true); // held since before: no answer
    EXPECT_EQ(enters, 0);
    Key(kKeyReturn);
    EXPECT_EQ(enters, 1);
    // A second Create moves the field and keeps the text when given none.
    ASSERT_FALSE(field.Create(40, 50, 400, 48, ""));
    EXPECT_EQ(field.GetWidth(), 400);
    EXPECT_EQ(field.GetText(), "a\xE5\x90\x8D");
}

// While a composition is open, Return and Backspace belong to the input method. A commit the
// filter refuses sets HasRefusedText and drops the composition. The lone bytes E3 81 form no whole
// UTF-8 character and are not added.
TEST_F(TextEntryTest, FieldLeavesKeysToTheComposingInputMethodAndRefusesUnstorableText) {
    CTextField field;
    field.SetTextFilter([](std::string_view text) { return text != "\xF0\x9F\x98\x80"; });
    field.SetOnEnter([this] { ++enters; });
    ASSERT_FALSE(field.Create(0, 0, 100, 20, ""));
    // Past the one-second hold, so the missing Enter report comes from the composition alone.
    now += 2000;
    Compose("\xE3\x81\x8B");
    Key(kKeyReturn);
    Key(kKeyBackspace);
    EXPECT_EQ(enters, 0);
    EXPECT_EQ(field.GetEdit().GetComposition(), "\xE3\x81\x8B");
    Commit("\xF0\x9F\x98\x80");
    EXPECT_TRUE(field.HasRefusedText());
    EXPECT_EQ(field.GetText(), "");
    EXPECT_EQ(field.GetEdit().GetComposition(), "");
    Commit("\xE3\x81");
    EXPECT_EQ(field.GetText(), "");
}

// Alt+Return is swallowed and posts nothing, while Alt+F4 posts DESTROY to the native window's
// queue.
TEST_F(TextEntryTest, FieldEndsTheProgramOnAltF4AndSwallowsOtherAltKeys) {
    CTextField field;
    ASSERT_FALSE(field.Create(0, 0, 100, 20, ""));
    Send(WindowMessageType::SYSTEM_KEY_DOWN, kKeyReturn);
    WindowMessage message;
    EXPECT_FALSE(native->PeekMessage(message));
    Send(WindowMessageType::SYSTEM_KEY_DOWN, kKeyF4Code);
    ASSERT_TRUE(native->PeekMessage(message));
    EXPECT_EQ(message.type, WindowMessageType::DESTROY);
}

// What the entry draws into its message layer.
class RecordingTarget : public IImeTarget {
public:
    void ClearNow() override { drawn.clear(); }
    // Underlined text is wrapped in <u> marks so the composition shows in `drawn`.
    void AddText(std::string_view text, bool underline) override {
        drawn += underline ? "<u>" + std::string(text) + "</u>" : std::string(text);
    }
    void NewLine() override { drawn += "\n"; }
    std::string drawn;
};

// Attach draws the text, the empty underlined composition and a '_' cursor. Backspace during
// composition leaves the text "x", and after commits each Backspace removes a whole character,
// three bytes or four.
TEST_F(TextEntryTest, ImeAppendsWholeCharactersAndShowsTheComposition) {
    auto target = std::make_shared<RecordingTarget>();
    CIme ime;
    ime.SetOnChange([this](const std::string& text) { changes.push_back(text); });
    ime.SetOnEnter([this] { ++enters; });
    ASSERT_FALSE(ime.Attach(target, "x"));
    EXPECT_EQ(target->drawn, "x<u></u>_");
    Compose("\xE3\x81\x8B"); // か
    EXPECT_EQ(target->drawn, "x<u>\xE3\x81\x8B</u>_");
    Key(kKeyBackspace); // the input method's
    EXPECT_EQ(ime.GetText(), "x");
    // Every byte of a committed character goes in, not only the first.
    Commit("\xE5\x90\x8D\xF0\x9F\x98\x80");
    EXPECT_EQ(ime.GetText(), "x\xE5\x90\x8D\xF0\x9F\x98\x80");
    EXPECT_EQ(target->drawn, "x\xE5\x90\x8D\xF0\x9F\x98\x80<u></u>_");
    Key(kKeyBackspace);
    Key(kKeyBackspace);
    EXPECT_EQ(ime.GetText(), "x");
    Commit("\xE5\x90\x8D");
    Key(kKeyReturn, true); // held since before: no answer
    EXPECT_EQ(enters, 0);
    Key(kKeyReturn);
    EXPECT_EQ(enters, 1);
    // After Enter the entry is done and ignores further commits, and Detach turns text input off.
    EXPECT_TRUE(ime.IsDone());
    EXPECT_EQ(changes.back(), "x\xE5\x90\x8D");
    // Done: nothing more is taken.
    Commit("y");
    EXPECT_EQ(ime.GetText(), "x\xE5\x90\x8D");
    ime.Detach();
    EXPECT_FALSE(native->IsTextInputOn());
}

// The filter judges a whole commit, so "a😀" is dropped entirely, not just its emoji; the
// incomplete E3 is dropped as well.
TEST_F(TextEntryTest, ImeDropsTextTheGameCannotHold) {
    auto target = std::make_shared<RecordingTarget>();
    CIme ime;
    ime.SetTextFilter([](std::string_view text) { return text.find('\xF0') == std::string_view::npos; });
    ASSERT_FALSE(ime.Attach(target, ""));
    Commit("a\xF0\x9F\x98\x80");
    Commit("\xE3");
    Commit("b");
    EXPECT_EQ(ime.GetText(), "b");
}

} // namespace

/*
 * Tests a UTF-8 line editor and a modal dialog drawn over the game screen. The editor cases press
 * key codes on a fresh CLineEdit and compare its text and byte caret, and the static boundary and
 * validity helpers are checked on their own. The dialog fixture puts in a clock that returns its
 * own now field, which tests move forward by hand. It also opens a window on a null native window
 * and sends made-up window messages through CWindow::WindowProc the way the message loop would.
 * The callback given to Show stores every result and returned text. Show gives false when the box
 * opens and true when it is refused, so most tests start with ASSERT_FALSE.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "platform/null/NullWindow.h"
#include "shell/Dialog.h"
#include "shell/InputCode.h"
#include "shell/LineEdit.h"
#include "shell/Window.h"

namespace {

// --- the line editor ---

TEST(LineEditTest, StepsAndDeletesWholeCharacters) {
    // "aあ😀b": 1, 3, 4 and 1 bytes.
    const std::string text = "a\xE3\x81\x82\xF0\x9F\x98\x80"
                             "b";
    // Keys pressed in order after SetText, then the expected text and the caret as a byte offset.
    struct Case {
        std::vector<int> keys;
        std::string text;
        size_t caret;
    };
    // The text is 9 bytes, so SetText leaves the caret at 9. Left then Backspace moves the caret
    // to 8 and removes the emoji's four bytes 4 to 8, leaving the caret at 4. Home, Right, Right,
    // Right steps 0, 1, 4, 8. Backspace at 0 and Delete or Right at the end do nothing.
    const Case cases[] = {
        {{}, text, 9},
        {{kKeyBackspace}, "a\xE3\x81\x82\xF0\x9F\x98\x80", 8},
        {{kKeyLeft, kKeyBackspace},
         "a\xE3\x81\x82"
         "b",
         4},
        {{kKeyLeft, kKeyLeft, kKeyBackspace},
         "a\xF0\x9F\x98\x80"
         "b",
         1},
        {{kKeyHome, kKeyDelete},
         "\xE3\x81\x82\xF0\x9F\x98\x80"
         "b",
         0},
        {{kKeyHome, kKeyRight, kKeyDelete},
         "a\xF0\x9F\x98\x80"
         "b",
         1},
        {{kKeyHome, kKeyRight, kKeyRight, kKeyRight}, text, 8},
        {{kKeyHome, kKeyBackspace, kKeyLeft}, text, 0},
        {{kKeyEnd, kKeyDelete, kKeyRight}, text, 9},
    };
    // Each case gets a fresh editor, so no caret carries over from the case before.
    for (const Case& c : cases) {
        CLineEdit edit;
        edit.SetText(text);
        for (int key : c.keys)
            edit.HandleKey(key);
        // The key list is printed with a failure, since the key list is what tells the cases
        // apart.
        EXPECT_EQ(edit.GetText(), c.text) << ::testing::PrintToString(c.keys);
        EXPECT_EQ(edit.GetCaret(), c.caret) << ::testing::PrintToString(c.keys);
    }
}

// "ac" with the caret moved back to 1 takes the three-byte あ there, and the caret ends at 1 + 3 =
// 4.
TEST(LineEditTest, InsertsAtTheCaretAndKeepsTheCompositionApart) {
    CLineEdit edit;
    edit.SetText("ac");
    edit.MoveLeft();
    edit.Insert("\xE3\x81\x82"); // あ
    EXPECT_EQ(edit.GetText(), "a\xE3\x81\x82"
                              "c");
    EXPECT_EQ(edit.GetCaret(), 4u);
    // A caret inside a character of the composition moves back to its start.
    edit.SetComposition("\xE3\x81\x8B\xE3\x81\x8D", 4);
    EXPECT_EQ(edit.GetCompositionCaret(), 3u);
    EXPECT_EQ(edit.GetText(), "a\xE3\x81\x82"
                              "c");
    // An offset past the end of a one-byte composition stops at its length, 1.
    edit.SetComposition("x", 99);
    EXPECT_EQ(edit.GetCompositionCaret(), 1u);
}

TEST(LineEditTest, StrayBytesStillMoveTheCaret) {
    // A lone continuation byte and a cut sequence are one step each, never stuck.
    const std::string broken = "\x80\x80\x80\x80\x80\xE3\x81";
    // The walk stops after 20 steps, so a boundary that never moves fails the test and does not
    // hang it.
    size_t at = broken.size(), steps = 0;
    while (at > 0 && steps < 20) {
        at = CLineEdit::PreviousBoundary(broken, at);
        ++steps;
    }
    EXPECT_EQ(at, 0u);
    EXPECT_LT(steps, 20u);
    // From the start of あ the next boundary skips all three of its bytes.
    EXPECT_EQ(CLineEdit::NextBoundary("\xE3\x81\x82x", 0), 3u);
}

TEST(LineEditTest, Utf8Validity) {
    // The invalid cases are: a cut three-byte sequence, a lone continuation byte, an overlong form
    // of '/', an encoded surrogate, a value above U+10FFFF, and a byte that never appears in
    // UTF-8. Empty text counts as valid.
    const std::pair<std::string, bool> cases[] = {
        {"abc", true},
        {"\xE3\x81\x82", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xE3\x81", false},
        {"\x80", false},
        {"\xC0\xAF", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xFF", false},
        {"", true},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidUtf8(text), valid) << ::testing::PrintToString(text);
}

// --- the dialog ---

class DialogTest : public ::testing::Test {
protected:
    DialogTest() {
        // Every time the code under test reads comes from now, so guard delays pass only when a
        // test adds to now.
        SetClockForTesting([this] { return now; });
        native->SetDesktopArea({0, 0, 1920, 1080});
        (void)window.Create(0, 0, 800, 600, "Test", "", WINDOW_STYLE_FIXED, SHOW_NORMAL, nullptr);
    }
    // The box is destroyed before the clock hook is cleared, so a box left open at the end of a
    // test is taken down while the fixture still exists.
    ~DialogTest() override {
        dialog.Destroy();
        SetClockForTesting({});
    }

    // The callback adds one entry to results and one to texts for each answer, so the two vectors
    // stay the same length.
    bool Show(const std::string& text, bool cancel, bool input) {
        return dialog.Show(&window, screen, "Title", text, cancel, input,
                           [this](int result, const std::string& t) {
                               results.push_back(result);
                               texts.push_back(t);
                           });
    }
    // Delivers a message to the game window as the message loop does.
    void Send(WindowMessageType type, int key = 0, std::string text = {}, int x = 0, int y = 0) {
        // The message carries the null native window that the fixture's CWindow was built on.
        WindowMessage message;
        message.type = type;
        message.window = native.get();
        message.key = key;
        message.text = std::move(text);
        message.x = x;
        message.y = y;
        CWindow::WindowProc(message);
    }
    void Key(int key) { Send(WindowMessageType::KEY_DOWN, key); }
    // A click at a game pixel, through the screen's placement in the window.
    void Click(int gameX, int gameY) {
        // Game pixels become window pixels as game × scale + offset. With scale 2 and offset 40,
        // game x 100 becomes window x 240.
        const int x = static_cast<int>(gameX * screen.scale + screen.offsetX);
        const int y = static_cast<int>(gameY * screen.scale + screen.offsetY);
        // Down and up go to the same point. A press whose up lands somewhere else does not count.
        Send(WindowMessageType::BUTTON_DOWN, 1, {}, x, y);
        Send(WindowMessageType::BUTTON_UP, 1, {}, x, y);
    }
    // The centre uses integer division, so it is always a whole game pixel inside the rect.
    static int CentreX(const WindowRect& r) { return (r.left + r.right) / 2; }
    static int CentreY(const WindowRect& r) { return (r.top + r.bottom) / 2; }

    uint64_t now = 10000;
    std::shared_ptr<CNullWindow> native = std::make_shared<CNullWindow>();
    CWindow window{native};
    // An 800 by 600 screen at scale 1 with no offset, so game and window pixels are the same until
    // a test replaces it.
    ScreenPlacement screen{800, 600, 1.0f, 0.0f, 0.0f};
    CDialog dialog;
    std::vector<int> results;
    std::vector<std::string> texts;
};

TEST_F(DialogTest, LayoutFollowsTheTextAndTheScreen) {
    // Ten pixels per byte makes every width below easy to work out.
    dialog.SetTextMeasure([](std::string_view text) { return static_cast<int>(text.size()) * 10; });
    struct Case {
        std::string text;
        bool cancel, input;
        int width, height;
        int editWidth, editHeight;
        bool horizontalScroll, verticalScroll;
    };
    // The client is always the edit area plus 20 wide and plus 60 high, for example 220 + 20 = 240
    // and 60 + 60 = 120. Three lines give an edit area 60 high, 20 per line. A text of 1000 pixels
    // cannot fit in 800, so the client stops at 796 and scrolls sideways. Sixty-one lines stop at
    // a 572-high client and scroll up and down.
    const Case cases[] = {
        {"one\ntwo\nthree", false, false, 240, 120, 220, 60, false, false},
        {"name", true, true, 240, 80, 220, 20, false, false},
        {std::string(50, 'w'), false, false, 500, 80, 480, 20, false, false},
        // Wider than the screen: as wide as it goes, and the message scrolls.
        {std::string(100, 'w'), false, false, 796, 80, 776, 20, true, false},
        {std::string(60, '\n'), false, false, 240, 572, 220, 512, false, true},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(Show(c.text, c.cancel, c.input)) << c.text;
        const CDialog::Layout& layout = dialog.GetLayout();
        EXPECT_EQ(layout.client.Width(), c.width) << c.text;
        EXPECT_EQ(layout.client.Height(), c.height) << c.text;
        EXPECT_EQ(layout.edit.Width(), c.editWidth) << c.text;
        EXPECT_EQ(layout.edit.Height(), c.editHeight) << c.text;
        EXPECT_EQ(layout.horizontalScroll, c.horizontalScroll) << c.text;
        EXPECT_EQ(layout.verticalScroll, c.verticalScroll) << c.text;
        // Centred, and inside the screen.
        EXPECT_NEAR(layout.frame.left, 800 - layout.frame.right, 1) << c.text;
        EXPECT_GE(layout.frame.top, 0);
        EXPECT_LE(layout.frame.bottom, 600);
        EXPECT_EQ(layout.ok.Width(), 100);
        // The buttons take the bottom 40 pixels of the client.
        EXPECT_EQ(layout.ok.top, layout.client.top + c.height - 40);
        EXPECT_EQ(layout.cancel.Width(), c.cancel ? 100 : 0);
        // The box must be destroyed first, or the next Show is refused.
        dialog.Destroy();
    }
}

TEST_F(DialogTest, ButtonsSitInTheHalvesOrTheMiddle) {
    ASSERT_FALSE(Show("x", true, true));
    const WindowRect client = dialog.GetLayout().client;
    // The client is 240 wide. Each 100-wide button sits in the middle of a 120-wide half: (120 −
    // 100) / 2 = 10 for OK and 120 + 10 = 130 for Cancel. Alone, OK is centred at (240 − 100) / 2
    // = 70.
    EXPECT_EQ(dialog.GetLayout().ok.left - client.left, 10);
    EXPECT_EQ(dialog.GetLayout().cancel.left - client.left, 130);
    dialog.Destroy();
    ASSERT_FALSE(Show("x", false, true));
    EXPECT_EQ(dialog.GetLayout().ok.left - client.left, 70);
}

TEST_F(DialogTest, RefusedWhileOpenOrWithoutAScreen) {
    ASSERT_FALSE(Show("a", false, false));
    // A second Show while one is open is refused and keeps the first message.
    EXPECT_TRUE(Show("b", false, false));
    EXPECT_EQ(dialog.GetLines(), std::vector<std::string>{"a"});
    dialog.Destroy();
    // A screen of size zero refuses the box and leaves nothing open.
    screen = ScreenPlacement{0, 0};
    EXPECT_TRUE(Show("a", false, false));
    EXPECT_FALSE(dialog.IsOpen());
}

TEST_F(DialogTest, EnterAndEscapeWaitOutTheGuard) {
    struct Case {
        int key;
        uint64_t after;
        std::vector<int> results;
    };
    // The guard is 500 ms from Show. Return at 499 ms is ignored and at 500 ms answers 1. Escape
    // at 100 ms is ignored and at 600 ms answers 0.
    const Case cases[] = {
        {kKeyReturn, 499, {}},
        {kKeyReturn, 500, {1}},
        {kKeyEscape, 100, {}},
        {kKeyEscape, 600, {0}},
    };
    for (const Case& c : cases) {
        results.clear();
        ASSERT_FALSE(Show("typed", true, true));
        now += c.after;
        // A key held since before the box opened repeats, and answers nothing.
        WindowMessage held;
        held.type = WindowMessageType::KEY_DOWN;
        held.window = native.get();
        held.key = c.key;
        held.repeat = true;
        CWindow::WindowProc(held);
        EXPECT_TRUE(dialog.IsOpen());
        Key(c.key);
        // When a key is ignored the box stays open, and when it answers the box closes. So IsOpen
        // and an empty result agree.
        EXPECT_EQ(results, c.results) << c.key << " after " << c.after;
        EXPECT_EQ(dialog.IsOpen(), c.results.empty());
        dialog.Destroy();
    }
    // Only the two answered cases call back, and each gets "typed" whether the answer was OK or
    // Cancel.
    EXPECT_EQ(texts, (std::vector<std::string>{"typed", "typed"}));
}

TEST_F(DialogTest, TabMovesTheFocusAndSpacePressesTheButton) {
    ASSERT_FALSE(Show("", true, true));
    EXPECT_EQ(dialog.GetFocus(), CDialog::Focus::EDIT);
    EXPECT_TRUE(native->IsTextInputOn());
    // With an edit area and Cancel, Tab goes round edit, OK, Cancel and back to edit.
    Key(kKeyTab);
    EXPECT_EQ(dialog.GetFocus(), CDialog::Focus::OK);
    // No text input while a button has the focus: keys are keys.
    EXPECT_FALSE(native->IsTextInputOn());
    Key(kKeyTab);
    EXPECT_EQ(dialog.GetFocus(), CDialog::Focus::CANCEL);
    Key(kKeyTab);
    EXPECT_EQ(dialog.GetFocus(), CDialog::Focus::EDIT);
    Key(kKeyTab);
    Key(kKeyTab);
    now += 600;
    // Two Tabs reach Cancel. After the guard, Space presses it and answers 0. The box closes, so
    // the next Show needs no Destroy.
    Key(kKeySpace);
    EXPECT_EQ(results, std::vector<int>{0});
    // Without Cancel, Tab goes from OK back to the input box; a message box starts on OK.
    ASSERT_FALSE(Show("", false, false));
    EXPECT_EQ(dialog.GetFocus(), CDialog::Focus::OK);
    Key(kKeyTab);
    EXPECT_EQ(dialog.GetFocus(), CDialog::Focus::EDIT);
}

TEST_F(DialogTest, MouseClicksTheButtonsThroughTheScaledScreen) {
    // Scale 2 with offsets 40 and 10: a game point (x, y) is at window (2x + 40, 2y + 10).
    screen = ScreenPlacement{800, 600, 2.0f, 40.0f, 10.0f};
    ASSERT_FALSE(Show("", true, true));
    now += 600;
    const CDialog::Layout layout = dialog.GetLayout();
    // Down on OK, up elsewhere: no press.
    Send(WindowMessageType::BUTTON_DOWN, 1, {}, int(CentreX(layout.ok) * 2 + 40),
         int(CentreY(layout.ok) * 2 + 10));
    Send(WindowMessageType::BUTTON_UP, 1, {}, 0, 0);
    EXPECT_TRUE(results.empty());
    Click(CentreX(layout.cancel), CentreY(layout.cancel));
    EXPECT_EQ(results, std::vector<int>{0});
    ASSERT_FALSE(Show("", true, true));
    // This box was just opened at an unchanged now, so its own guard starts over and the click is
    // ignored.
    Click(CentreX(layout.ok), CentreY(layout.ok));
    EXPECT_TRUE(results.size() == 1) << "a click within the guard counts for nothing";
    now += 600;
    Click(CentreX(layout.ok), CentreY(layout.ok));
    EXPECT_EQ(results, (std::vector<int>{0, 1}));
}

TEST_F(DialogTest, CompositionAndCommittedTextFromTheInputMethod) {
    // The filter refuses any text that has byte F0, which means every four-byte character.
    dialog.SetTextFilter([](std::string_view text) { return text.find("\xF0") == std::string_view::npos; });
    ASSERT_FALSE(Show("", false, true));
    const uint64_t before = dialog.GetVersion();
    // The composition is shown apart from the text and bumps the version, so the edit text stays
    // empty.
    Send(WindowMessageType::TEXT_EDITING, 0, "\xE3\x81\x8B", 3); // か
    EXPECT_EQ(dialog.GetEdit().GetComposition(), "\xE3\x81\x8B");
    EXPECT_EQ(dialog.GetEdit().GetText(), "");
    EXPECT_GT(dialog.GetVersion(), before);
    // Keys belong to the input method while it composes: Enter does not close the box.
    now += 600;
    Key(kKeyReturn);
    Key(kKeyBackspace);
    EXPECT_TRUE(dialog.IsOpen());
    // Committed text ends the composition and is added at the caret.
    Send(WindowMessageType::TEXT_INPUT, 0, "\xE5\x90\x8D"); // 名
    EXPECT_EQ(dialog.GetEdit().GetComposition(), "");
    Send(WindowMessageType::TEXT_INPUT, 0, "ab");
    EXPECT_EQ(dialog.GetEdit().GetText(), "\xE5\x90\x8D"
                                          "ab");
    // Text the game cannot hold is refused whole, with a notice, and nothing of it is stored.
    Send(WindowMessageType::TEXT_INPUT, 0, "x\xF0\x9F\x98\x80");
    Send(WindowMessageType::TEXT_INPUT, 0, "\xE3\x81");
    EXPECT_EQ(dialog.GetNotice(), CDialog::kRefusedNotice);
    // The next key clears the notice and, as Backspace, removes the 'b', so Return gives "名a".
    Key(kKeyBackspace);
    EXPECT_EQ(dialog.GetNotice(), "");
    Key(kKeyReturn);
    EXPECT_EQ(texts, std::vector<std::string>{"\xE5\x90\x8D"
                                              "a"});
    // The hook is gone with the box and text input stopped.
    EXPECT_FALSE(native->IsTextInputOn());
    Send(WindowMessageType::TEXT_INPUT, 0, "z");
    EXPECT_EQ(texts.size(), 1u);
}

TEST_F(DialogTest, MessageBoxTakesNoTextAndScrollsItsMessage) {
    dialog.SetTextMeasure([](std::string_view text) { return static_cast<int>(text.size()) * 10; });
    // One thousand pixels of message in a message box, which scrolls sideways and has no edit
    // text.
    ASSERT_FALSE(Show(std::string(100, 'w'), false, false));
    Send(WindowMessageType::TEXT_INPUT, 0, "typed");
    EXPECT_EQ(dialog.GetEdit().GetText(), "");
    Key(kKeyTab); // to the message
    Key(kKeyRight);
    // Each Right step scrolls by one line height.
    EXPECT_EQ(dialog.GetScrollX(), CDialog::kLineHeight);
    for (int i = 0; i < 50; ++i)
        Key(kKeyRight);
    // Fifty more steps stop where the end of the text meets the right side of the area: 1000 −
    // edit width.
    EXPECT_EQ(dialog.GetScrollX(), 1000 - dialog.GetLayout().edit.Width());
}

TEST_F(DialogTest, TextInputCaretFollowsTheCaretInWindowPixels) {
    screen = ScreenPlacement{800, 600, 2.0f, 40.0f, 0.0f};
    dialog.SetTextMeasure([](std::string_view text) { return static_cast<int>(text.size()) * 10; });
    ASSERT_FALSE(Show("abc", false, true));
    const WindowRect edit = dialog.GetLayout().edit;
    // The caret after "abc" is 30 pixels into the text, past a 2-pixel margin, then scaled by 2
    // and shifted by 40 into window pixels.
    EXPECT_EQ(native->GetTextInputCaret().left, (edit.left + 2 + 30) * 2 + 40);
    Key(kKeyHome);
    EXPECT_EQ(native->GetTextInputCaret().left, (edit.left + 2) * 2 + 40);
    // The top is edit.top × 2 because offsetY is 0 here.
    EXPECT_EQ(native->GetTextInputCaret().top, edit.top * 2);
}

} // namespace

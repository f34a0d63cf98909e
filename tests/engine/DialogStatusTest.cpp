#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/Orvante.h"
#include "shell/Dialog.h"
#include "shell/InputCode.h"
#include "support/EngineFixture.h"
#include "support/TextStageEngineFixture.h"
#include "tags/SystemTags.h"

namespace {

// The engine while its dialog is open: the status machine idles, the input is not polled,
// and a window button closes the box as Cancel before the button's block runs.
class DialogStatusTest : public EngineFixture {
protected:
    bool Send(WindowMessageType type, int key = 0, const std::string& text = {}) {
        WindowMessage message;
        message.type = type;
        message.key = key;
        message.text = text;
        return engine->SystemTags().Dialog().OnMessage(message);
    }
    const CDialog& Dialog() { return engine->SystemTags().Dialog(); }
};

TEST_F(DialogStatusTest, ScriptWaitsForTheAnswerWithoutPollingTheInput) {
    Boot("[setonpush key=13 label=pushed]\n"
         "[dialog message=Name? varname=ok textfield=name]\n"
         "[debugprint data=$name level=1]\n[stop]\n*pushed\n[debugprint data=pushed level=1]\n[stop]\n");
    EXPECT_EQ(NextFrame(), Lines{});
    ASSERT_EQ(Status(), S::STATUS_DIALOG);
    ASSERT_TRUE(Dialog().IsOpen());
    // Held keys reach neither the roles nor the push events while the box is open.
    EXPECT_EQ(Press(kKeyReturn), Lines{});
    EXPECT_EQ(Status(), S::STATUS_DIALOG);
    EXPECT_FALSE(engine->GetInput()->IsDown(kKeyReturn));
    Send(WindowMessageType::TEXT_INPUT, 0, "Ann");
    clock += 600;
    Send(WindowMessageType::KEY_DOWN, kKeyReturn);
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(Var("ok"), 1);
    EXPECT_EQ(NextFrame(), (Lines{"main.iet(3): Name?Ann"}));
}

TEST_F(DialogStatusTest, WindowButtonClosesTheDialogAsCancelBeforeItsBlock) {
    Boot("[setonwindowbutton button=0 label=closing]\n"
         "[dialog message=Sure? varname=ok]\n[stop]\n*closing\n[debugprint data=$ok level=1]\n[stop]\n");
    NextFrame();
    ASSERT_EQ(Status(), S::STATUS_DIALOG);
    EXPECT_TRUE(engine->OnWindowButton(0));
    EXPECT_FALSE(Dialog().IsOpen());
    EXPECT_EQ(Var("ok"), 0);
    EXPECT_EQ(NextFrame(), (Lines{"main.iet(5): 0"}));
    // Without a window-button block the window acts and the dialog stays.
    Boot("[delonwindowbutton button=0]\n[dialog message=Sure?]\n[stop]\n");
    NextFrame();
    EXPECT_FALSE(engine->OnWindowButton(0));
    EXPECT_TRUE(Dialog().IsOpen());
    // A reset closes it unanswered.
    ASSERT_FALSE(engine->Reset(true));
    EXPECT_FALSE(Dialog().IsOpen());
}

TEST_F(DialogStatusTest, GameSavedWithTheDialogOpenDoesNotWaitForItAfterALoad) {
    Boot("[var name=ok data=7]\n[dialog message=Sure? varname=ok]\n[debugprint data=$ok level=1]\n[stop]\n");
    NextFrame();
    ASSERT_EQ(Status(), S::STATUS_DIALOG);
    engine->SaveGame(false, false, "open.dat");
    ASSERT_FALSE(engine->LoadGame("open.dat", false));
    EXPECT_FALSE(Dialog().IsOpen());
    EXPECT_EQ(Status(), S::STATUS_RUN);
    EXPECT_EQ(NextFrame(), (Lines{"main.iet(3): 7"}));
}

TEST_F(DialogStatusTest, GameSavedDuringTextEntryGoesOnAfterALoad) {
    Boot("[ime varname=v]\n[debugprint data=after level=1]\n[stop]\n");
    NextFrame();
    ASSERT_EQ(Status(), S::STATUS_WAIT);
    engine->SaveGame(false, false, "typing.dat");
    ASSERT_FALSE(engine->LoadGame("typing.dat", false));
    EXPECT_EQ(NextFrame(), (Lines{"main.iet(2): after"}));
}

// Text entry on an engine with a stage, whose message layer the entry is typed into.
class TextEntryStageTest : public TextStageEngineFixture {
protected:
    TextEntryStageTest() : TextStageEngineFixture(320, 240) {}
};

TEST_F(TextEntryStageTest, TextEntryLeavesItsVariableUnsetUntilTheFirstKey) {
    // Typed into the message layer or in a text field: while the script waits for the player
    // the variable is not there yet, first text or not, and a save made then does not hold it.
    const std::pair<const char*, const char*> cases[] = {
        {"[ime varname=a default=Ann]", "a"},
        {"[ime varname=b]", "b"},
        {"[ime type=field varname=c default=Ann]", "c"},
    };
    for (const auto& [tag, variable] : cases) {
        SCOPED_TRACE(tag);
        Boot(std::string(tag) + "\n[stop]\n");
        NextFrame();
        ASSERT_EQ(Status(), S::STATUS_WAIT);
        ASSERT_NE(engine->Stage()->CurrentMessageLayer(), nullptr);
        EXPECT_EQ(engine->Variables().Find(variable), nullptr);
    }
}

} // namespace

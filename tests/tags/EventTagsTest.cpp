/*
 * Checks, on a fake engine, that the event tags install, replace and remove handler blocks per
 * key, window button and system event, and that firing them reaches the engine in a set order.
 * Results are read through the event tags' accessors and engine.TakeCalls, which gives the calls
 * recorded since its previous use.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "platform/null/NullInputSource.h"
#include "shell/Input.h"
#include "tags/EventTags.h"
#include "tags/ModeTags.h"

namespace {

using Strings = std::vector<std::string>;
using E = IEngineContext;

// The event family on a fake engine.
class EventTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        events.AddTags(map);
        // setonpush stores this caret file as "file" when none is given, as the first check
        // expects.
        engine.caret.file = "main.iet";
    }

    CFakeEngine engine;
    CModeTags modes{engine};
    CEventTags events{engine, modes};
    TagMap map;
};

TEST_F(EventTagsTest, SetonInstallsAndDelonRemovesEachKindOfEvent) {
    engine.Run(map, "[setonpush key=65 label=a][setonpush key=66 keyrepeat=1 label=b]"
                    "[setonwindowbutton button=0 file=x.iet label=close][setonwindowbutton handler=var]"
                    "[setonhidein label=h][setondirchg handler=var]");
    EXPECT_EQ(events.PushBlocks().at(65).GetParam("file"), "main.iet"); // the installing file
    EXPECT_EQ(events.RepeatPushBlocks().count(66), 1u);
    EXPECT_EQ(events.WindowButtonBlock(0)->GetParam("file"), "x.iet");
    // Button 2 was never named, yet it answers with the handler=var block.
    EXPECT_EQ(events.WindowButtonBlock(2)->GetParam("handler"), "var"); // the default
    EXPECT_EQ(events.SystemEventBlock(E::EVENT_HIDE_IN).GetParam("label"), "h");
    EXPECT_FALSE(events.SystemEventBlock(E::EVENT_DIRCHG).HasParam("file")); // no label, no file

    // A system event fires its block through the engine, which finds nothing to fire in an
    // empty one.
    EXPECT_FALSE(events.FireSystemEvent(E::EVENT_HIDE_IN));
    // The installed HIDE_IN answers false and the empty HIDE_OUT answers true; both blocks still
    // reach the engine, in that order.
    EXPECT_TRUE(events.FireSystemEvent(E::EVENT_HIDE_OUT));
    EXPECT_EQ(engine.TakeCalls(), (Strings{"fire [setonhidein file=\"main.iet\" label=\"h\"]", "fire []"}));

    // The reset drops all but the window buttons.
    events.Reset();
    EXPECT_TRUE(events.PushBlocks().empty());
    EXPECT_TRUE(events.RepeatPushBlocks().empty());
    EXPECT_TRUE(events.SystemEventBlock(E::EVENT_HIDE_IN).name.empty());
    EXPECT_NE(events.WindowButtonBlock(0), nullptr);

    // One delonpush removes both the plain and the repeat block on key 65.
    engine.Run(map, "[setonpush key=65 label=a][setonpush key=65 keyrepeat=1 label=a][delonpush key=65]");
    EXPECT_TRUE(events.PushBlocks().empty());
    EXPECT_TRUE(events.RepeatPushBlocks().empty());
    // Removing button 0's own block makes it fall back to the handler=var block; without "button",
    // every block goes and the lookup returns null.
    engine.Run(map, "[delonwindowbutton button=0]");
    EXPECT_EQ(events.WindowButtonBlock(0)->GetParam("handler"), "var");
    engine.Run(map, "[delonwindowbutton]");
    EXPECT_EQ(events.WindowButtonBlock(0), nullptr);
}

TEST_F(EventTagsTest, PushEventsFireForTheFirstPressedKeyInCodeOrder) {
    auto keys = std::make_shared<CNullInputSource>();
    CInput input(keys);
    engine.Run(map,
               "[setonpush key=66 label=b][setonpush key=65 label=a][setonpush key=67 keyrepeat=1 label=c]");
    keys->SetKeyDown(66, true);
    keys->SetKeyDown(65, true);
    keys->SetKeyDown(67, true);
    // Key 66 was installed first, but 65 fires: the lowest pressed code wins, with one call per
    // FirePushEvents.
    input.Update(100);
    EXPECT_TRUE(events.FirePushEvents(input));
    EXPECT_EQ(engine.TakeCalls(), Strings{"fire [setonpush file=\"main.iet\" key=\"65\" label=\"a\"]"});
    // Held keys are not decided again, but one held past the repeat delay pushes.
    input.Update(116);
    EXPECT_FALSE(events.FirePushEvents(input));
    // At 700, 600 ms after the press, only 67 (keyrepeat=1) fires again.
    input.Update(700);
    EXPECT_TRUE(events.FirePushEvents(input));
    EXPECT_EQ(engine.TakeCalls(),
              Strings{"fire [setonpush file=\"main.iet\" key=\"67\" keyrepeat=\"1\" label=\"c\"]"});
}

} // namespace

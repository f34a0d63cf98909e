/*
 * Drives CKeyConfig through a CInput fed by a CNullInputSource, and checks which roles fire for
 * held keys, injected clicks and wheel notches. It also checks how bindings are saved and loaded
 * through CSerializer. Each Frame call moves the fixture's clock by 16 ms and updates the input,
 * so a key set down on the source shows as an edge only after that call. SetDefaultBindings runs
 * before every test, so each test starts from the table DefaultBindings spells out. Binding and
 * loading change only the config's maps. Whether a role fires depends on the input's state for the
 * current frame.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>

#include "core/Serializer.h"
#include "platform/null/NullInputSource.h"
#include "shell/Input.h"
#include "shell/KeyConfig.h"

namespace {

class KeyConfigTest : public ::testing::Test {
protected:
    // Every test starts from the default table; a test that rebinds a role replaces only that
    // role's entry.
    void SetUp() override { config.SetDefaultBindings(); }
    // One frame: the clock moves 16 ms and the input takes the source's key states, so a press
    // becomes a down edge only here.
    void Frame() {
        now += 16;
        input.Update(now);
    }
    // Presses the keys in one frame, then lets them go in the next.
    void Press(std::initializer_list<int> keys) {
        for (int key : keys)
            source->SetKeyDown(key, true);
        Frame();
    }
    // Clears all 256 codes the tests set and runs a frame, so the next Press makes a new down edge
    // rather than a held key.
    void ReleaseAll() {
        for (int key = 0; key < 256; ++key)
            source->SetKeyDown(key, false);
        Frame();
    }

    // Shared so the fixture can still set key states after CInput holds its own reference to the
    // source.
    std::shared_ptr<CNullInputSource> source = std::make_shared<CNullInputSource>();
    CInput input{source};
    CKeyConfig config{&input};
    // Starts above zero; each Frame adds 16.
    uint64_t now = 1000;
};

TEST_F(KeyConfigTest, DefaultBindings) {
    // Every code some default role uses. The UNHIDE and *_OFF roles listen to all of them; noClick
    // is the same set less 1 and 13, ROLE_CLICK's codes.
    const std::set<int> all = {1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154};
    const std::set<int> noClick = {2, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154};
    struct Row {
        KeyRole role;
        std::set<int> codes;
        bool up, down;
    };
    const Row rows[] = {
        {ROLE_CLICK, {1, 13}, false, true},
        {ROLE_RCLICK_ENTER, {2, 27, 139}, false, false},
        {ROLE_RCLICK_LEAVE, {2, 27, 139}, false, false},
        {ROLE_HIDE, {32, 154}, false, false},
        {ROLE_UNHIDE, all, true, true},
        {ROLE_BACKLOG_OPEN, {38, 151}, true, false},
        {ROLE_BACKLOG_CLOSE, {2, 27, 139}, false, false},
        {ROLE_BACKLOG_UP, {38, 151}, true, false},
        {ROLE_BACKLOG_DOWN, {40, 153}, false, true},
        {ROLE_AUTOMODE_ON, {65, 143}, false, false},
        {ROLE_AUTOMODE_OFF, all, true, true},
        {ROLE_AUTOMODE_OFF_NO_CLICK, noClick, true, false},
        {ROLE_SKIP_ON, {16, 152}, false, false},
        {ROLE_SKIP_OFF, all, true, true},
        {ROLE_CONTROL_SKIP, {17, 140}, false, false},
        {ROLE_AVOID_ON, {}, false, false},
        {ROLE_AVOID_OFF, {}, false, false},
    };
    // One map entry per listed role, so a role added to the config must be added to rows too.
    ASSERT_EQ(config.GetCodes().size(), std::size(rows));
    for (const Row& row : rows) {
        EXPECT_EQ(config.GetCodes().at(row.role), row.codes) << row.role;
        EXPECT_EQ(config.GetWheelUp().at(row.role), row.up) << row.role;
        EXPECT_EQ(config.GetWheelDown().at(row.role), row.down) << row.role;
    }
}

TEST_F(KeyConfigTest, ARoleFiresOnceOnTheFrameItsKeyIsDecided) {
    config.BindRole(ROLE_HIDE, {1, 13});
    Press({13});
    EXPECT_TRUE(config.IsRoleTriggered(ROLE_HIDE));
    Frame(); // still held
    // The key is still down but past its edge, so the role does not fire again.
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_HIDE));
    ReleaseAll();
    Press({1});
    EXPECT_TRUE(config.IsRoleTriggered(ROLE_HIDE));
    ReleaseAll();
    // Releasing a real key decides nothing: only its press fired the role.
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_HIDE));

    input.PushKeyClick(1); // an injected click is decided on release
    Frame();
    // After one frame the injected click is not yet decided; the next frame sees its release and
    // fires the role.
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_HIDE));
    Frame();
    EXPECT_TRUE(config.IsRoleTriggered(ROLE_HIDE));
}

TEST_F(KeyConfigTest, AltEnterNeverFiresARoleBoundToEnter) {
    // Code 18 held with 13 keeps ROLE_CLICK quiet, while 13 alone in the next press fires it.
    Press({18, 13});
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_CLICK));
    ReleaseAll();
    Press({13});
    EXPECT_TRUE(config.IsRoleTriggered(ROLE_CLICK));
    ReleaseAll();
    // Alt held and Enter decided: no firing even though the left button was clicked too.
    Press({18});
    // Code 18 from the earlier frame still counts: 1 and 13 are both decided here, yet ROLE_CLICK
    // stays quiet.
    Press({1, 13});
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_CLICK));
    // A role without Enter is not affected.
    ReleaseAll();
    // ROLE_RCLICK_ENTER's codes are 2, 27 and 139, none of them 13, so the held 18 does not block
    // it.
    Press({18, 27});
    EXPECT_TRUE(config.IsRoleTriggered(ROLE_RCLICK_ENTER));
}

TEST_F(KeyConfigTest, AWheelNotchFiresTheFirstRoleThatTestsIt) {
    // A negative delta is a notch down; ROLE_BACKLOG_DOWN is asked first and takes it.
    input.InjectWheel(-1);
    Frame();
    EXPECT_TRUE(config.IsRoleTriggered(ROLE_BACKLOG_DOWN));
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_CLICK)); // also wheel-down, but the notch is gone
    Frame();
    // The next frame brings no new notch, so the role is quiet.
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_BACKLOG_DOWN));
    // Injected without a frame, the notch is read straight away by IsRoleTriggered.
    input.InjectWheel(1);
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_BACKLOG_DOWN)); // wrong direction, notch kept
    EXPECT_TRUE(config.IsRoleTriggered(ROLE_BACKLOG_UP));
}

TEST_F(KeyConfigTest, ARoleWithoutCodesNeverFires) {
    // Every key down and a notch up, yet a role with no codes and no wheel flags stays quiet.
    for (int key = 0; key < 256; ++key)
        source->SetKeyDown(key, true);
    input.InjectWheel(1);
    Frame();
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_AVOID_ON));
    EXPECT_FALSE(config.IsRoleDown(ROLE_AVOID_OFF));
    EXPECT_FALSE(config.IsRoleTriggered(99)); // unknown role
    // A config built with no input never fires, even with the default table.
    CKeyConfig unbound(nullptr);
    unbound.SetDefaultBindings();
    EXPECT_FALSE(unbound.IsRoleTriggered(ROLE_CLICK));
    EXPECT_FALSE(unbound.IsRoleDown(ROLE_CLICK));
}

TEST_F(KeyConfigTest, ControlSkipIsDownForAsLongAsItsKeyIsHeld) {
    Press({17});
    // Forty held frames: IsRoleDown is true on each, while IsRoleTriggered fired only on the
    // press's frame.
    for (int i = 0; i < 40; ++i) {
        EXPECT_TRUE(config.IsRoleDown(ROLE_CONTROL_SKIP));
        Frame();
    }
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_CONTROL_SKIP)); // long past its edge
    ReleaseAll();
    EXPECT_FALSE(config.IsRoleDown(ROLE_CONTROL_SKIP));
    // A notch up makes ROLE_BACKLOG_UP down through its wheel-up flag, but not ROLE_CONTROL_SKIP,
    // whose wheel flags are both false.
    input.InjectWheel(1);
    EXPECT_FALSE(config.IsRoleDown(ROLE_CONTROL_SKIP));
    EXPECT_TRUE(config.IsRoleDown(ROLE_BACKLOG_UP));
}

TEST_F(KeyConfigTest, BindRoleReplacesCodesAndWheelFlags) {
    // Codes 136 and 137 are not kept as codes but set wheel-up and wheel-down; the rest form the
    // set, so {136, 1, 0} leaves {0, 1} with wheel-up only.
    config.BindRole(ROLE_CLICK, {136, 1, 0});
    EXPECT_EQ(config.GetCodes().at(ROLE_CLICK), (std::set<int>{0, 1}));
    EXPECT_TRUE(config.GetWheelUp().at(ROLE_CLICK));
    EXPECT_FALSE(config.GetWheelDown().at(ROLE_CLICK));
    config.BindRole(ROLE_AVOID_ON, {137});
    EXPECT_TRUE(config.GetCodes().at(ROLE_AVOID_ON).empty());
    EXPECT_TRUE(config.GetWheelDown().at(ROLE_AVOID_ON));
    // An empty list clears the codes and the wheel-up flag set above, so neither the notch up nor
    // code 1 fires the role.
    config.BindRole(ROLE_CLICK, {});
    input.InjectWheel(1);
    Press({1});
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_CLICK));
}

TEST_F(KeyConfigTest, TheSavedFormKeepsCodesButNotWheelFlags) {
    // 137 becomes a wheel flag, not a code, so ROLE_HIDE is saved as just 32 and 66.
    config.BindRole(ROLE_HIDE, {137, 66, 32});
    config.BindRole(ROLE_AVOID_ON, {72});
    CSerializer writer;
    config.SaveRoles(writer);
    MemoryPtr saved = writer.Finish();

    // The field read on its own: every role with its codes in ascending order.
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(saved));
    CSerializer::KeyRoleMap raw;
    reader.ReadKeyRoleMap(raw, 1);
    // Roles left at their defaults are saved too, so the map holds ROLE_COUNT entries.
    EXPECT_EQ(raw.size(), size_t{ROLE_COUNT});
    EXPECT_EQ(raw.at(ROLE_HIDE), (std::set<uint32_t>{32, 66}));
    EXPECT_EQ(raw.at(ROLE_AVOID_ON), (std::set<uint32_t>{72}));

    CKeyConfig loaded(&input);
    loaded.SetDefaultBindings();
    // Code 136 sets ROLE_CLICK's wheel-up flag before the load; the load replaces only codes, so
    // the flag stays.
    loaded.BindRole(ROLE_CLICK, {136}); // a later flag change survives the load
    CSerializer again;
    ASSERT_FALSE(again.OpenForRead(saved));
    loaded.LoadRoles(again);
    EXPECT_EQ(loaded.GetCodes(), config.GetCodes());
    EXPECT_TRUE(loaded.GetWheelUp().at(ROLE_CLICK));
    EXPECT_FALSE(loaded.GetWheelDown().at(ROLE_HIDE)); // wheel flags are not in the save
}

TEST_F(KeyConfigTest, AnArchiveWithoutTheFieldKeepsTheCodes) {
    CSerializer writer;
    int32_t other = 5;
    // An archive holding one unrelated field, 5 under 7, and no key-role map.
    writer.WriteField(other, 7);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    config.BindRole(ROLE_HIDE, {72});
    const CKeyConfig::CodeMap before = config.GetCodes();
    // The load finds no role field and leaves every binding as it was, including the one just
    // made.
    config.LoadRoles(reader);
    EXPECT_EQ(config.GetCodes(), before);
}

TEST_F(KeyConfigTest, SavedCodesOutsideTheInputRangeNeverFire) {
    CSerializer writer;
    // Codes beyond int range and beyond the 256 input keys, plus a role numbered 0xFFFFFFFF bound
    // to 65.
    writer.WriteKeyRoleMap({{ROLE_CLICK, {0xFFFFFFFFu, 320, 0x80000000u, 400000}}, {0xFFFFFFFFu, {65}}}, 1);
    CSerializer reader;
    ASSERT_FALSE(reader.OpenForRead(writer.Finish()));
    config.LoadRoles(reader);
    // The unsigned codes are cast to int: 0xFFFFFFFF becomes -1 and 0x80000000 becomes INT_MIN,
    // while 320 and 400000 stay as they are.
    EXPECT_EQ(config.GetCodes().at(ROLE_CLICK), (std::set<int>{INT_MIN, -1, 320, 400000}));
    // No saved code lies in 0 to 255, so even with every key down ROLE_CLICK neither triggers nor
    // is down.
    for (int key = 0; key < 256; ++key)
        source->SetKeyDown(key, true);
    Frame();
    EXPECT_FALSE(config.IsRoleTriggered(ROLE_CLICK));
    EXPECT_FALSE(config.IsRoleDown(ROLE_CLICK));
    EXPECT_TRUE(config.IsRoleTriggered(-1)); // role numbers are kept as saved
}

} // namespace

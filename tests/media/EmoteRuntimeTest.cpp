// The process's E-mote runtime slot with a source: asked once, at the first use only, behind
// an installed runtime; replaced, it forgets its runtime and device and lets its owner go.

#include <gtest/gtest.h>

#include <memory>

#include "media/EmoteRuntime.h"

namespace {

class CCountingRuntime : public IEmoteRuntime {
public:
    IEmoteDevice* EmoteCreate(const EmoteInitParam&) override {
        ++made;
        return nullptr;
    }
    int made = 0;
};

// A device for the slot to hold; never called.
class CIdleDevice : public IEmoteDevice {
public:
    IEmotePlayer* CreatePlayer(uint32_t, const uint8_t* const*, const uint32_t*) override { return nullptr; }
    void UseRenderTargets(bool) override {}
    void OnDeviceLost() override {}
    void SetRenderTarget(const EmoteRenderTarget&) override {}
};

class EmoteRuntimeTest : public ::testing::Test {
protected:
    void TearDown() override {
        SetEmoteRuntime(nullptr);
        SetEmoteRuntimeSource(nullptr);
    }

    // A source that counts its questions and answers `answer`.
    EmoteRuntimeSource Source(IEmoteRuntime* answer) {
        return [this, answer] {
            ++asked;
            return answer;
        };
    }

    int asked = 0;
};

TEST_F(EmoteRuntimeTest, TheSourceIsAskedOnceAtTheFirstUse) {
    CCountingRuntime runtime;
    SetEmoteRuntimeSource(Source(&runtime));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(&GetEmoteRuntime(), &runtime);
    EXPECT_EQ(&GetEmoteRuntime(), &runtime);
    EXPECT_EQ(asked, 1);
}

TEST_F(EmoteRuntimeTest, ASourceWithoutARuntimeLeavesTheAbsentOneAndIsNotAskedAgain) {
    SetEmoteRuntimeSource(Source(nullptr));
    IEmoteRuntime& first = GetEmoteRuntime();
    EXPECT_EQ(first.EmoteCreate(EmoteInitParam{}), nullptr);
    EXPECT_EQ(&GetEmoteRuntime(), &first);
    EXPECT_EQ(asked, 1);
}

TEST_F(EmoteRuntimeTest, AnInstalledRuntimeComesFirstAndKeepsItsDevice) {
    CCountingRuntime installed, sourced;
    CIdleDevice device;
    SetEmoteRuntime(&installed);
    SetEmoteRuntimeSource(Source(&sourced));
    EXPECT_EQ(&GetEmoteRuntime(), &installed);
    EXPECT_EQ(asked, 0);
    SetEmoteDevice(&device);
    SetEmoteRuntimeSource(Source(&sourced));
    EXPECT_EQ(GetEmoteDevice(), &device);
    SetEmoteRuntime(nullptr);
    EXPECT_EQ(&GetEmoteRuntime(), &sourced);
    EXPECT_EQ(asked, 1);
}

TEST_F(EmoteRuntimeTest, ReplacingTheSourceForgetsItsRuntimeAndDeviceThenLetsItGo) {
    CCountingRuntime first, second;
    CIdleDevice device;
    // The first source owns something whose release looks at the slot, as the program's
    // source deletes its runtime and unloads the library when it goes.
    bool released = false;
    IEmoteDevice* deviceAtRelease = &device;
    auto owner = std::shared_ptr<int>(new int(0), [&](int* p) {
        released = true;
        deviceAtRelease = GetEmoteDevice();
        delete p;
    });
    SetEmoteRuntimeSource([this, owner, &first] {
        ++asked;
        return &first;
    });
    owner.reset();
    EXPECT_EQ(&GetEmoteRuntime(), &first);
    SetEmoteDevice(&device);
    EXPECT_FALSE(released);

    SetEmoteRuntimeSource(Source(&second));
    EXPECT_TRUE(released);
    EXPECT_EQ(deviceAtRelease, nullptr);
    EXPECT_EQ(GetEmoteDevice(), nullptr);
    EXPECT_EQ(&GetEmoteRuntime(), &second);
    EXPECT_EQ(asked, 2);

    // Without a source, the absent runtime: it makes no device.
    SetEmoteRuntimeSource(nullptr);
    EXPECT_EQ(GetEmoteRuntime().EmoteCreate(EmoteInitParam{}), nullptr);
    EXPECT_EQ(second.made, 0);
    EXPECT_EQ(first.made, 0);
}

} // namespace

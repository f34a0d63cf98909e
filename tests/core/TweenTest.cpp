/*
 * Tests TTween timing, CTweenQueue, which runs tweens one after another, and the global registry
 * swept by UpdateTweens. Update takes absolute millisecond times: the first call fixes the start
 * and applies the start value, and Update returns true once the tween is done. Logged builds
 * tweens that record each applied value (truncated to int) and each completion in a shared log, so
 * tests compare exact event sequences. Registry tests also check what callbacks may do to the
 * registry in the middle of a sweep. The fixture clears the registries after each test so tweens
 * registered in one test do not reach the next.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/Easing.h"
#include "core/Tween.h"
#include "core/TweenQueue.h"
#include "core/TweenRegistry.h"

namespace {

// A float tween that logs every value it applies and its completion into `log`.
std::unique_ptr<TTween<float>> Logged(std::vector<std::string>& log, const std::string& name, double from,
                                      double to, uint32_t duration, uint32_t delay = 0) {
    // Both callbacks capture log by reference, so the vector must outlive the tween; name is
    // captured by copy.
    auto tween = std::make_unique<TTween<float>>(
        [&log, name](float v) { log.push_back(name + "=" + std::to_string(static_cast<int>(v))); }, from, to,
        duration, delay);
    tween->SetOnComplete([&log, name] { log.push_back(name + " done"); });
    return tween;
}

// now is the absolute time passed to Update, value the value expected to have been applied by
// then, and finished the expected return of Update.
struct Step {
    uint64_t now;
    float value;
    bool finished;
};

// Sweeps `tween` at each step's time and checks the value it applied and whether it finished.
template <class T> void Sweep(TTween<T>& tween, T& value, const std::vector<Step>& steps) {
    for (const Step& s : steps) {
        EXPECT_EQ(tween.Update(s.now), s.finished) << "at " << s.now;
        EXPECT_FLOAT_EQ(static_cast<float>(value), s.value) << "at " << s.now;
    }
}

// Make writes into value, which starts at -1, so a step expecting 0 fails if nothing was applied.
class TweenTest : public ::testing::Test {
protected:
    void TearDown() override { ClearTweenRegistries(); }
    float value = -1.0f;
    TTween<float> Make(double from, double to, uint32_t duration, uint32_t delay = 0) {
        return TTween<float>([this](float v) { value = v; }, from, to, duration, delay);
    }
};

} // namespace

// The start is fixed at 5000, so 5500 is halfway and applies 50. At 6000 the end value is applied
// before "a done"; after that Update keeps returning true, and neither the later Update nor Finish
// logs anything.
TEST_F(TweenTest, LinearRunAppliesTheEndValueBeforeItsSingleCompletion) {
    std::vector<std::string> log;
    auto tween = Logged(log, "a", 0, 100, 1000);
    EXPECT_FALSE(tween->Update(5000));
    EXPECT_FALSE(tween->Update(5500));
    EXPECT_TRUE(tween->Update(6000));
    EXPECT_TRUE(tween->Update(7000));
    tween->Finish();
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=50", "a=100", "a done"}));
}

// Worked timings: with delay 200 the run spans 1200 to 2200, so 1300 gives 10. A loop 50 ms late
// continues from 2000, so 2050 gives 5. At 3500 the loop is more than a full run late and starts
// again from 0. An interval of 300 starts the second run at 2300, so 2400 gives 10.
TEST_F(TweenTest, TimingOfDelayLoopYoyoAndInterval) {
    struct Case {
        const char* name;
        uint32_t delay;
        int loops;
        int yoyos;
        uint32_t interval;
        std::vector<Step> steps;
    };
    // Each tween runs 0 -> 100 over 1000 ms; its first sweep is at 1000.
    // clang-format off
    const std::vector<Case> cases = {
        {"delay holds the start value", 200, 0, 0, 0,
         {{1000, 0, false}, {1150, 0, false}, {1200, 0, false}, {1300, 10, false}, {2200, 100, true}}},
        {"a slightly late loop keeps its phase", 0, 1, 0, 0,
         {{1000, 0, false}, {2050, 5, false}, {2500, 50, false}, {3000, 100, true}}},
        {"a stalled loop restarts at t = 0", 0, 1, 0, 0,
         {{1000, 0, false}, {3500, 0, false}, {3600, 10, false}, {4500, 100, true}}},
        {"yoyo comes back to the start", 0, 0, 1, 0,
         {{1000, 0, false}, {2000, 100, false}, {2250, 75, false}, {3000, 0, true}}},
        {"loops run before yoyos", 0, 1, 1, 0,
         {{1000, 0, false}, {2000, 0, false}, {2500, 50, false}, {3000, 100, false}, {3250, 75, false},
          {4000, 0, true}}},
        {"interval pauses between runs", 0, 1, 0, 300,
         {{1000, 0, false}, {2100, 0, false}, {2300, 0, false}, {2400, 10, false}, {3300, 100, true}}},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTween<float> tween = Make(0, 100, 1000, c.delay);
        tween.loopCount = c.loops;
        tween.yoyoCount = c.yoyos;
        tween.interval = c.interval;
        Sweep(tween, value, c.steps);
    }
}

// loopCount -1 loops without end: about 1400 sweeps never finish it. After Stop, Update reports
// done, but neither Stop nor the following Finish applies a value or runs the completion.
TEST_F(TweenTest, EndlessLoopEndsOnlyByStopWithoutValueOrCallback) {
    std::vector<std::string> log;
    auto tween = Logged(log, "a", 0, 100, 100);
    tween->loopCount = -1;
    for (uint64_t now = 1000; now < 100000; now += 70)
        ASSERT_FALSE(tween->Update(now));
    const size_t applied = log.size();
    tween->Stop();
    EXPECT_TRUE(tween->Update(200000));
    tween->Finish();
    EXPECT_EQ(log.size(), applied);
}

// Finish applies the end of the last remaining run. One yoyo ends back at 0 and two end at 100,
// wherever the tween was when finished. Calling Finish twice logs only once.
TEST_F(TweenTest, FinishAppliesWhereTheRemainingRunsWouldEnd) {
    struct Case {
        int yoyos;
        uint64_t finishAt; // 0: before the first sweep
        float end;
    };
    // 0 -> 100 over 1000 ms from 1000; yoyo runs alternate direction.
    for (const Case& c : std::vector<Case>{{0, 0, 100},
                                           {1, 0, 0},
                                           {1, 1500, 0},
                                           {1, 2500, 0},
                                           {2, 1500, 100},
                                           {2, 2500, 100},
                                           {-1, 2500, 0}}) {
        std::vector<std::string> log;
        auto tween = Logged(log, "a", 0, 100, 1000);
        tween->yoyoCount = c.yoyos;
        // finishAt 0 means Finish is called before any Update has fixed the start.
        if (c.finishAt) {
            tween->Update(1000);
            tween->Update(c.finishAt);
        }
        log.clear();
        tween->Finish();
        tween->Finish();
        EXPECT_EQ(log, (std::vector<std::string>{"a=" + std::to_string(static_cast<int>(c.end)), "a done"}))
            << "yoyo " << c.yoyos << " finished at " << c.finishAt;
    }
}

// The completion finishes its own tween from inside Update; the completion must still run only
// once.
TEST_F(TweenTest, CompletionThatFinishesItsOwnTweenRunsOnce) {
    int completions = 0;
    TTween<float> tween = Make(0, 100, 100);
    tween.SetOnComplete([&] {
        ++completions;
        tween.Finish();
    });
    tween.Update(1000);
    EXPECT_TRUE(tween.Update(1100));
    EXPECT_EQ(completions, 1);
}

// ease is read at each sweep, so changing it between sweeps takes effect at once. EASE_IN_QUAD at
// halfway gives 0.5 squared times 100, which is 25.
TEST_F(TweenTest, EaseFieldShapesTheCurve) {
    TTween<float> tween = Make(0, 100, 1000);
    tween.ease = EASE_IN_QUAD;
    Sweep(tween, value, {{1000, 0, false}, {1500, 25, false}});
    tween.ease = 31;
    Sweep(tween, value, {{1600, 60, false}});
}

// 999 of 1000 ms gives 9.99, truncated to 9; the falling tween gives -9. Values beyond the int
// range saturate: INT_MIN at the start and INT_MAX at the end.
TEST_F(TweenTest, IntTweenTruncatesTowardZeroAndSaturates) {
    int v = 0;
    TTween<int> up([&](int x) { v = x; }, 0, 10, 1000, 0);
    Sweep(up, v, {{1000, 0, false}, {1999, 9, false}});
    TTween<int> down([&](int x) { v = x; }, 0, -10, 1000, 0);
    Sweep(down, v, {{1000, 0, false}, {1999, -9, false}});
    TTween<int> huge([&](int x) { v = x; }, -1e12, 1e12, 1000, 0);
    huge.Update(1000);
    EXPECT_EQ(v, INT_MIN);
    huge.Finish();
    EXPECT_EQ(v, INT_MAX);
}

// With duration 0, the first Update applies the start value and the next jumps to the end and
// finishes. An endless loop of duration 0 keeps applying the start value and never finishes.
TEST_F(TweenTest, ZeroDurationJumpsToTheEnd) {
    TTween<float> tween = Make(3, 7, 0);
    Sweep(tween, value, {{1000, 3, false}, {1001, 7, true}});
    TTween<float> looping = Make(3, 7, 0);
    looping.loopCount = -1;
    Sweep(looping, value, {{1000, 3, false}, {1001, 3, false}, {1002, 3, false}});
}

// b starts at 1100, where a ended, and applies 20 then. Its 50 ms delay counts from 1100, so it
// runs from 1150 to 1250 and shows 30 at 1200. The pushed nullptr does not keep the queue from
// ending, and an empty queue reports done at once.
TEST_F(TweenTest, QueueRunsTweensInOrderStartingEachInTheFrameTheLastEnded) {
    std::vector<std::string> log;
    CTweenQueue queue;
    queue.Push(Logged(log, "a", 0, 10, 100));
    queue.Push(Logged(log, "b", 20, 40, 100, 50));
    queue.Push(nullptr);
    EXPECT_FALSE(queue.Update(1000));
    EXPECT_FALSE(queue.Update(1100)); // a ends; b starts now, its delay counting from here
    EXPECT_FALSE(queue.Update(1200));
    EXPECT_TRUE(queue.Update(1250));
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=10", "a done", "b=20", "b=30", "b=40", "b done"}));
    CTweenQueue empty;
    EXPECT_TRUE(empty.Update(1000));
}

// Finish applies each tween's end value and completion in push order. Stop applies nothing, and
// the next Update reports the queue done.
TEST_F(TweenTest, QueueFinishAppliesEveryEndValueInOrderAndStopAppliesNone) {
    std::vector<std::string> log;
    CTweenQueue queue;
    queue.Push(Logged(log, "a", 0, 10, 100));
    queue.Push(Logged(log, "b", 20, 40, 100));
    queue.Update(1000);
    log.clear();
    queue.Finish();
    EXPECT_EQ(log, (std::vector<std::string>{"a=10", "a done", "b=40", "b done"}));
    EXPECT_TRUE(queue.Update(1050));

    CTweenQueue stopped;
    stopped.Push(Logged(log, "c", 0, 10, 100));
    log.clear();
    stopped.Stop();
    EXPECT_TRUE(stopped.Update(1000));
    EXPECT_TRUE(log.empty());
}

// Finishing the queue from inside a's completion applies b's end and completion before the rest of
// a's callback runs, so "a done" comes last. The queue is gone from the registry after the sweep.
TEST_F(TweenTest, QueueFinishedByACallbackOfItsRunningTween) {
    // The running tween's completion finishes the queue that is updating it: the queue must not
    // delete that tween under its own Update.
    std::vector<std::string> log;
    auto queue = std::make_unique<CTweenQueue>();
    auto first = Logged(log, "a", 0, 10, 100);
    int queueId = 0;
    first->SetOnComplete([&] {
        FinishTweenById(queueId);
        log.push_back("a done"); // reads this callback's own captures after the queue ended
    });
    queue->Push(std::move(first));
    queue->Push(Logged(log, "b", 20, 40, 100));
    queueId = RegisterTween(std::move(queue));
    UpdateTweens(1000);
    UpdateTweens(1100);
    EXPECT_EQ(FindTweenById(queueId), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=10", "b=40", "b done", "a done"}));
}

// RegisterTween(nullptr) gives id 0. a ends at 1100 and is deleted in that same sweep. b, finished
// by FinishTweenById outside a sweep, stays findable until the next UpdateTweens, and new ids keep
// growing past deleted ones.
TEST_F(TweenTest, RegistryDeletesFinishedTweensAndNeverReusesIds) {
    EXPECT_EQ(RegisterTween(nullptr), 0);
    std::vector<std::string> log;
    const int a = RegisterTween(Logged(log, "a", 0, 10, 100));
    const int b = RegisterTween(Logged(log, "b", 0, 10, 500));
    EXPECT_GT(b, a);
    UpdateTweens(1000);
    UpdateTweens(1100);
    EXPECT_EQ(FindTweenById(a), nullptr);
    EXPECT_NE(FindTweenById(b), nullptr);
    FinishTweenById(b);
    FinishTweenById(a);                   // gone: nothing
    EXPECT_NE(FindTweenById(b), nullptr); // finished, deleted by the next sweep
    UpdateTweens(1200);
    EXPECT_EQ(GetTweenCount(), 0u);
    EXPECT_GT(RegisterTween(Logged(log, "c", 0, 1, 1)), b);
}

// The threadsafe death-test style reruns the test binary for the child, so its id counter starts
// fresh.
TEST_F(TweenTest, FirstTweenOfTheProcessHasIdOne) {
    // Runs in a fresh process, since the id counter is never reset.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int id = RegisterTween(std::make_unique<TTween<float>>([](float) {}, 0, 1, 1, 0));
            std::exit(id == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A tween registered by a completion can be found at once but is not swept until the next
// UpdateTweens. At 1150 it applies its start value, 5.
TEST_F(TweenTest, TweenRegisteredDuringASweepWaitsForTheNextSweep) {
    std::vector<std::string> log;
    int lateId = 0;
    auto first = Logged(log, "a", 0, 10, 100);
    first->SetOnComplete([&] {
        log.push_back("a done");
        lateId = RegisterTween(Logged(log, "late", 5, 6, 100));
        EXPECT_NE(FindTweenById(lateId), nullptr);
    });
    RegisterTween(std::move(first));
    UpdateTweens(1000);
    UpdateTweens(1100);
    EXPECT_EQ(log, (std::vector<std::string>{"a=0", "a=10", "a done"}));
    UpdateTweens(1150);
    EXPECT_EQ(log.back(), "late=5");
    EXPECT_NE(FindTweenById(lateId), nullptr);
}

// Trace at 1100: "before" applies 1, then trigger completes and finishes "before" and "after" with
// their end values. "after" comes later in the map and is deleted in this sweep, while "before"
// waits for the next one. The 50 new tweens are not swept, and the nested UpdateTweens does
// nothing.
TEST_F(TweenTest, CallbacksMayFinishRegisterAndClearDuringASweep) {
    // One completion finishes tweens before and after it in the map and registers more, a
    // second one sweeps again and a third clears the registries: none of it may touch a deleted
    // tween (the sanitizer build checks) and the clear takes effect when the sweep is done.
    std::vector<std::string> log;
    const int before = RegisterTween(Logged(log, "before", 0, 10, 1000));
    auto trigger = Logged(log, "t", 0, 1, 100);
    int after = 0;
    trigger->SetOnComplete([&] {
        FinishTweenById(before);
        FinishTweenById(after);
        for (int i = 0; i < 50; ++i)
            RegisterTween(Logged(log, "new", 0, 1, 10));
        UpdateTweens(99999); // nested sweep: ignored
    });
    RegisterTween(std::move(trigger));
    after = RegisterTween(Logged(log, "after", 0, 10, 1000));
    UpdateTweens(1000);
    log.clear();
    UpdateTweens(1100);
    EXPECT_EQ(log, (std::vector<std::string>{"before=1", "t=1", "before=10", "before done", "after=10",
                                             "after done"}));
    EXPECT_EQ(GetTweenCount(), 51u); // "before" is finished and goes in the next sweep

    auto clearer = Logged(log, "c", 0, 1, 10);
    clearer->SetOnComplete([] { ClearTweenRegistries(); });
    const int clearerId = RegisterTween(std::move(clearer));
    RegisterTween(Logged(log, "last", 0, 1, 10));
    UpdateTweens(1200);
    // At 1200 "before" is deleted, leaving the 50 new tweens, the clearer and "last", which is 52.
    EXPECT_EQ(GetTweenCount(), 52u);
    UpdateTweens(1300); // the clearer finishes: the sweep stops and then everything goes
    EXPECT_EQ(FindTweenById(clearerId), nullptr);
    EXPECT_EQ(GetTweenCount(), 0u);
}

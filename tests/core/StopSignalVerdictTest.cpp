#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <thread>
#include <vector>

#include "core/StopRequest.h"

// A failure names the verdicts rather than showing their bytes.
void PrintTo(StopSignalVerdict verdict, std::ostream* out) {
    switch (verdict) {
    case StopSignalVerdict::FIRST: *out << "FIRST"; return;
    case StopSignalVerdict::SAME_WISH: *out << "SAME_WISH"; return;
    case StopSignalVerdict::HUNG_UP: *out << "HUNG_UP"; return;
    case StopSignalVerdict::AGAIN: *out << "AGAIN"; return;
    }
    *out << "StopSignalVerdict(" << static_cast<int>(verdict) << ")";
}

namespace {

constexpr long long kMs = 1'000'000;

struct Forgetting : ::testing::Test {
    Forgetting() { ForgetStopRequests(); }
    ~Forgetting() override { ForgetStopRequests(); }
};

} // namespace

// Each row: signals as (milliseconds after the first, hang-up?) and what each must count as.
TEST_F(Forgetting, SignalsWithinASecondOfTheFirstAreItsRequest) {
    struct Signal {
        long long ms;
        bool hangUp;
        StopSignalVerdict verdict;
    };
    struct Case {
        const char* name;
        std::vector<Signal> signals;
    };
    using V = StopSignalVerdict;
    const Case cases[] = {
        {"a launcher passes on its group's SIGTERM", {{0, false, V::FIRST}, {1, false, V::SAME_WISH}}},
        {"a closed terminal: the shell's hang-up, the kernel's",
         {{0, true, V::FIRST}, {3, true, V::SAME_WISH}}},
        {"a session's end: SIGTERM, then SIGHUP", {{0, false, V::FIRST}, {0, true, V::SAME_WISH}}},
        {"a hang-up, then a launcher's SIGTERM", {{0, true, V::FIRST}, {40, false, V::SAME_WISH}}},
        {"the edge of the second",
         {{0, false, V::FIRST}, {999, false, V::SAME_WISH}, {1000, false, V::AGAIN}}},
        {"Ctrl+C twice", {{0, false, V::FIRST}, {1500, false, V::AGAIN}, {1600, false, V::AGAIN}}},
        {"a hang-up never asks again", {{0, false, V::FIRST}, {2000, true, V::HUNG_UP}}},
        {"a SIGTERM after a hang-up", {{0, true, V::FIRST}, {5000, false, V::AGAIN}}},
        // Taken on another thread a moment before the first, judged after it.
        {"a clock read before the first's", {{10, false, V::FIRST}, {9, true, V::SAME_WISH}}},
    };
    const long long start = 7'000 * kMs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetStopRequests();
        for (const Signal& signal : c.signals)
            EXPECT_EQ(JudgeStopSignal(start + signal.ms * kMs, signal.hangUp), signal.verdict)
                << signal.ms << " ms";
    }
}

// Two threads that take signals at once (the stop thread, and one that starts a program) judge in
// no set order: exactly one of them has the first.
TEST_F(Forgetting, OneFirstHoweverManyThreadsJudgeAtOnce) {
    for (int round = 0; round < 200; ++round) {
        ForgetStopRequests();
        std::atomic<bool> go{false};
        std::atomic<int> firsts{0}, same{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) {
                }
                const StopSignalVerdict verdict = JudgeStopSignal(1'000 * kMs + t, t % 2 == 1);
                (verdict == StopSignalVerdict::FIRST ? firsts : same).fetch_add(1);
                if (verdict != StopSignalVerdict::FIRST) EXPECT_EQ(verdict, StopSignalVerdict::SAME_WISH);
            });
        }
        go.store(true);
        for (std::thread& thread : threads)
            thread.join();
        ASSERT_EQ(firsts.load(), 1) << "round " << round;
        ASSERT_EQ(same.load(), 3);
    }
}

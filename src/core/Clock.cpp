/*
 * Builds the engine's clocks on std::chrono: a steady millisecond clock measured from its first
 * reading, test overrides held in function-local statics that GetTimeMs and GetUnixTime consult
 * first, a replaceable coarse clock pointer, and a localtime wrapper serialised by a mutex.
 */
#include "core/Clock.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <utility>

namespace {

std::function<uint64_t()>& ClockOverride() {
    static std::function<uint64_t()> clock;
    return clock;
}

std::function<int64_t()>& UnixTimeOverride() {
    static std::function<int64_t()> clock;
    return clock;
}

uint64_t SteadyMs() {
    using namespace std::chrono;
    // The first reading is the origin; adding 1 keeps every value non-zero.
    static const steady_clock::time_point origin = steady_clock::now();
    // 250 ms after the first reading this returns 251; the first reading itself returns 1.
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - origin).count()) + 1;
}

uint64_t (*coarseClock)() = nullptr;

} // namespace

uint64_t GetCoarseTimeMs() { return coarseClock ? coarseClock() : SteadyMs(); }

void SetCoarseClock(uint64_t (*clock)()) { coarseClock = clock; }

uint64_t GetTimeMs() {
    const auto& clock = ClockOverride();
    if (!clock) return SteadyMs();
    const uint64_t now = clock();
    return now == 0 ? 1 : now;
}

bool ToLocalTime(std::time_t time, std::tm& out) {
    // std::localtime fills one static object: the copy is taken under a lock, since the
    // loader thread may ask for a file's time meanwhile.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::tm* fields = std::localtime(&time);
    // localtime gives null for a time it cannot represent; that is reported as failure with out
    // untouched.
    if (fields == nullptr) return true;
    out = *fields;
    return false;
}

void SetClockForTesting(std::function<uint64_t()> clock) { ClockOverride() = std::move(clock); }

void SetUnixTimeForTesting(std::function<int64_t()> clock) { UnixTimeOverride() = std::move(clock); }

int64_t GetUnixTime() {
    if (const auto& clock = UnixTimeOverride()) return clock();
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool SplitLocalTime(int& year, int& month, int& day, int& hour, int& minute, int& second, int64_t time) {
    // Negative times are refused before conversion, so they never reach localtime.
    if (time < 0) return true;
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm fields{};
    if (ToLocalTime(t, fields)) return true;
    // tm counts years from 1900 and months from 0, hence the additions.
    year = fields.tm_year + 1900;
    month = fields.tm_mon + 1;
    day = fields.tm_mday;
    hour = fields.tm_hour;
    minute = fields.tm_min;
    second = fields.tm_sec;
    return false;
}

#include "platform/posix/PosixAlarm.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>

namespace {

class CPosixAlarm : public IAlarm {
public:
    explicit CPosixAlarm(int timer) : timer(timer) {}
    // Never destroyed while its thread may wait: whoever owns it keeps it for the program's life.
    ~CPosixAlarm() override = default;
    CPosixAlarm(const CPosixAlarm&) = delete;
    CPosixAlarm& operator=(const CPosixAlarm&) = delete;

    void Set(uint64_t delayMs) override {
        // A zero time would disarm the timer: the soonest is a millisecond.
        if (delayMs == 0) delayMs = 1;
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(delayMs / 1000);
        when.it_value.tv_nsec = static_cast<long>(delayMs % 1000) * 1000000L;
        (void)timerfd_settime(timer, 0, &when, nullptr);
    }

    // The thread: one call of the function each time the timer goes off.
    static void Wait(int timer, void (*goesOff)()) {
        for (;;) {
            uint64_t expirations = 0;
            const ssize_t got = read(timer, &expirations, sizeof expirations);
            if (got == static_cast<ssize_t>(sizeof expirations)) {
                goesOff();
            } else if (got < 0 && errno != EINTR && errno != EAGAIN) {
                // The timer is broken: no more ticks, as where none could be had.
                return;
            }
        }
    }

private:
    const int timer;
};

} // namespace

std::unique_ptr<IAlarm> CreatePosixAlarm(void (*goesOff)()) {
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0) return nullptr;
    try {
        std::thread(CPosixAlarm::Wait, timer, goesOff).detach();
    } catch (const std::system_error&) {
        close(timer);
        return nullptr;
    }
    return std::make_unique<CPosixAlarm>(timer);
}

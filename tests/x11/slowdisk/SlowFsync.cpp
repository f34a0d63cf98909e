// A library preloaded into the engine (LD_PRELOAD) that makes its disk slow: every fsync and
// fdatasync sleeps SLOW_FSYNC_MS milliseconds before it does its work, as a busy or failing disk,
// a network folder or a USB stick may take seconds to write a file through.

#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace {

void Wait() {
    const char* text = std::getenv("SLOW_FSYNC_MS");
    const long ms = text ? std::strtol(text, nullptr, 10) : 0;
    if (ms <= 0) return;
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    // A signal (the test's SIGTERM) must not shorten the disk's time.
    const int saved = errno;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = saved;
}

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    Wait();
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = Next<int (*)(int)>("fdatasync");
    Wait();
    return real(fd);
}

// A library preloaded into the engine (LD_PRELOAD) that makes its disk slow: every fsync and
// fdatasync sleeps SLOW_FSYNC_MS milliseconds before it does its work, as a busy or failing disk,
// a network folder or a USB stick may take seconds to write a file through. SLOW_FSYNC_DIR_MS,
// when set, is the time of an fsync of a folder instead (the one after a rename, which puts the
// new file in place), so that a test can send its signal while a folder is flushed and a file
// is already renamed; with SLOW_FSYNC_DIR_FROM=N only from the Nth folder's fsync on (the
// earlier ones take no time), so that every file of a save is renamed while the folder of the
// last is flushed. With SLOW_FSYNC_DEAF=1 the waiting thread takes no signal meanwhile, as a
// thread in the kernel's wait on a disk that stopped answering (a dead network share) does.
// SLOW_RENAME_MS makes every rename return that long after it has put the file in place, as a
// thread that loses its core right after the rename on a loaded machine.

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

long Milliseconds(const char* name) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : -1;
}

// Sleeps `ms` whatever signal comes: a signal (the test's SIGTERM) must not shorten the disk's
// time.
void Sleep(long ms) {
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void Wait(int fd) {
    long ms = Milliseconds("SLOW_FSYNC_MS");
    struct stat status {};
    const int saved = errno;
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && Milliseconds("SLOW_FSYNC_DIR_MS") >= 0) {
        static std::atomic<long> folders{0};
        ms = ++folders >= Milliseconds("SLOW_FSYNC_DIR_FROM") ? Milliseconds("SLOW_FSYNC_DIR_MS") : 0;
    }
    errno = saved;
    if (ms <= 0) return;
    const char* deaf = std::getenv("SLOW_FSYNC_DEAF");
    sigset_t all, was;
    sigfillset(&all);
    const bool blocking = deaf && std::strcmp(deaf, "1") == 0;
    if (blocking) pthread_sigmask(SIG_BLOCK, &all, &was);
    Sleep(ms);
    errno = saved;
    if (blocking) pthread_sigmask(SIG_SETMASK, &was, nullptr);
}

template <typename Function> Function Next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    Wait(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd) {
    static const auto real = Next<int (*)(int)>("fdatasync");
    Wait(fd);
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) {
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    const int result = real(from, to);
    const int saved = errno;
    if (const long ms = Milliseconds("SLOW_RENAME_MS"); ms > 0) Sleep(ms);
    errno = saved;
    return result;
}

#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

// A FIFO for a test of code that must never wait on one. Its open for reading waits for a
// writer; here one comes, but only once `patience` has passed, and again and again from then on
// while a reader still waits: code that opens the FIFO as it would a file returns late (and finds
// it empty) rather than holding the test for good, so the test fails on the time it took, or on
// what was read, with its own words. The FIFO stays when the object goes (its folder's owner
// removes it).
class CWaitingFifo {
public:
    explicit CWaitingFifo(const std::filesystem::path& path,
                          std::chrono::milliseconds patience = std::chrono::seconds(20))
        : path(path) {
        made = mkfifo(path.c_str(), 0600) == 0;
        if (made) writer = std::thread([this, patience] { Rescue(patience); });
    }
    ~CWaitingFifo() {
        {
            std::lock_guard lock(mutex);
            stopped = true;
        }
        wake.notify_all();
        if (writer.joinable()) writer.join();
    }
    CWaitingFifo(const CWaitingFifo&) = delete;
    CWaitingFifo& operator=(const CWaitingFifo&) = delete;

    // Whether the FIFO was made.
    bool Made() const { return made; }

private:
    void Rescue(std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, patience, [this] { return stopped; })) return;
        // A non-blocking open for writing succeeds only while some reader has the FIFO open (or
        // waits to): closing it at once leaves that reader at the end of an empty file.
        while (!wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopped; })) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) close(fd);
        }
    }

    std::filesystem::path path;
    bool made = false;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::thread writer;
};

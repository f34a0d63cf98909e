/*
 * Opens the debugger's existing shared-memory object and two named semaphores, and wraps them in a
 * channel that owns all three and closes them when it is destroyed. Reads and writes go through
 * the descriptor, within the size the object has at that moment. SignalServer posts one semaphore;
 * TakeClientSignal takes the other without waiting.
 */
#include "platform/posix/PosixSharedMemory.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

class CPosixChannel : public IDebuggerChannel {
public:
    CPosixChannel(int fd, sem_t* server, sem_t* client) : fd(fd), server(server), client(client) {}
    ~CPosixChannel() override {
        close(fd);
        sem_close(server);
        sem_close(client);
    }
    CPosixChannel(const CPosixChannel&) = delete;
    CPosixChannel& operator=(const CPosixChannel&) = delete;

    size_t Size() const override {
        struct stat info {};
        // 0 when fstat fails, so every access is then refused.
        if (fstat(fd, &info) != 0 || info.st_size < 0) return 0;
        return static_cast<size_t>(info.st_size);
    }
    bool Read(size_t offset, uint8_t* data, size_t length) override {
        if (!Holds(offset, length)) return true;
        size_t done = 0;
        while (done < length) {
            // A short read continues from where it stopped; EINTR retries.
            const ssize_t count = pread(fd, data + done, length - done, static_cast<off_t>(offset + done));
            if (count > 0) {
                done += static_cast<size_t>(count);
            } else if (count == 0 || errno != EINTR) {
                // The object ended early: it shrank under the read.
                return true;
            }
        }
        return false;
    }
    bool Write(size_t offset, const uint8_t* data, size_t length) override {
        if (!Holds(offset, length)) return true;
        size_t done = 0;
        while (done < length) {
            const ssize_t count = pwrite(fd, data + done, length - done, static_cast<off_t>(offset + done));
            if (count > 0) {
                done += static_cast<size_t>(count);
            } else if (count == 0 || errno != EINTR) {
                return true;
            }
        }
        return false;
    }
    void SignalServer() override { sem_post(server); }
    bool TakeClientSignal() override {
        // Returns false at once when no signal is pending (EAGAIN) or on any other error; EINTR
        // retries.
        while (sem_trywait(client) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }

private:
    bool Holds(size_t offset, size_t length) const {
        const size_t size = Size();
        // Written so that offset + length never overflows. Size 100, offset 90, length 20 gives 20
        // > 10, refused; offset 100 with length 0 is allowed.
        return offset <= size && length <= size - offset;
    }

    int fd;
    sem_t* server;
    sem_t* client;
};

} // namespace

std::unique_ptr<IDebuggerChannel> CPosixSharedMemory::Open(const std::string& bufferName,
                                                           const std::string& serverSignal,
                                                           const std::string& clientSignal) {
    // Without O_CREAT the open fails when the debugger has not made the object; the mode argument
    // is unused.
    const int fd = shm_open(("/" + bufferName).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    sem_t* server = sem_open(("/" + serverSignal).c_str(), 0);
    // The client is opened only after the server succeeded; on any failure, whatever was opened is
    // closed and null returned.
    sem_t* client = server == SEM_FAILED ? SEM_FAILED : sem_open(("/" + clientSignal).c_str(), 0);
    if (client == SEM_FAILED) {
        if (server != SEM_FAILED) sem_close(server);
        close(fd);
        return nullptr;
    }
    return std::make_unique<CPosixChannel>(fd, server, client);
}

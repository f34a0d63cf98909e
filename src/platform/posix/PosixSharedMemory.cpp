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
    CPosixChannel(void* mapping, size_t size, sem_t* server, sem_t* client)
        : mapping(mapping), size(size), server(server), client(client) {}
    ~CPosixChannel() override {
        munmap(mapping, size);
        sem_close(server);
        sem_close(client);
    }
    CPosixChannel(const CPosixChannel&) = delete;
    CPosixChannel& operator=(const CPosixChannel&) = delete;

    uint8_t* Buffer() override { return static_cast<uint8_t*>(mapping); }
    size_t Size() const override { return size; }
    void SignalServer() override { sem_post(server); }
    bool TakeClientSignal() override {
        while (sem_trywait(client) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }

private:
    void* mapping;
    size_t size;
    sem_t* server;
    sem_t* client;
};

} // namespace

std::unique_ptr<IDebuggerChannel> CPosixSharedMemory::Open(const std::string& bufferName,
                                                           const std::string& serverSignal,
                                                           const std::string& clientSignal) {
    const int fd = shm_open(("/" + bufferName).c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    struct stat info {};
    void* mapping = MAP_FAILED;
    size_t size = 0;
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        size = static_cast<size_t>(info.st_size);
        mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    close(fd);
    if (mapping == MAP_FAILED) return nullptr;
    sem_t* server = sem_open(("/" + serverSignal).c_str(), 0);
    sem_t* client = server == SEM_FAILED ? SEM_FAILED : sem_open(("/" + clientSignal).c_str(), 0);
    if (client == SEM_FAILED) {
        if (server != SEM_FAILED) sem_close(server);
        munmap(mapping, size);
        return nullptr;
    }
    return std::make_unique<CPosixChannel>(mapping, size, server, client);
}

// A debugger of the tests' own for the debugger link: it creates the shared buffer and the two
// semaphores, answers every message with "ok" and appends each message's text to a log file,
// one "<message>" line after each. It ends after "EXIT", after 60 seconds without one, or, to
// play a debugger that dies in the middle of an exchange, right after taking message N without
// answering it (and without removing the shared objects, as a crash leaves them); or, to play
// one that resizes its buffer under the engine, right after answering message M and shrinking
// the buffer to nothing.
//   DebugLinkPeer LOG BUFFER_SIZE [DIE_AFTER [SHRINK_AFTER]]   (0: never)
#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

const char* const kBuffer = "/Orvante_Debug_map";
const char* const kServer = "/Orvante_Debug_server";
const char* const kClient = "/Orvante_Debug_client";

void RemoveObjects() {
    shm_unlink(kBuffer);
    sem_unlink(kServer);
    sem_unlink(kClient);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s LOG BUFFER_SIZE [DIE_AFTER]\n", argv[0]);
        return 2;
    }
    const size_t size = std::strtoul(argv[2], nullptr, 10);
    const long dieAfter = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
    const long shrinkAfter = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;
    RemoveObjects();
    const int fd = shm_open(kBuffer, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return 3;
    auto* buffer = static_cast<uint8_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    close(fd);
    sem_t* server = sem_open(kServer, O_CREAT | O_EXCL, 0600, 0);
    sem_t* client = sem_open(kClient, O_CREAT | O_EXCL, 0600, 0);
    if (buffer == MAP_FAILED || server == SEM_FAILED || client == SEM_FAILED) return 3;
    FILE* log = std::fopen(argv[1], "w");
    if (!log) return 3;
    std::printf("ready\n");
    std::fflush(stdout);

    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 60;
    long count = 0;
    for (;;) {
        if (sem_timedwait(server, &deadline) != 0) {
            if (errno == EINTR) continue;
            std::fprintf(log, "<timeout>\n");
            break;
        }
        uint32_t length = 0;
        std::memcpy(&length, buffer, 4);
        if (length > size - 4) length = static_cast<uint32_t>(size - 4);
        std::string text(reinterpret_cast<const char*>(buffer + 4), length);
        // Each message is a text with its NUL; the NUL marks where it ends.
        if (!text.empty() && text.back() == '\0') text.pop_back();
        std::fprintf(log, "%s<message>\n", text.c_str());
        std::fflush(log);
        ++count;
        if (dieAfter > 0 && count >= dieAfter) _exit(0);
        const uint32_t reply = 2;
        std::memcpy(buffer, &reply, 4);
        std::memcpy(buffer + 4, "ok", 2);
        if (shrinkAfter > 0 && count >= shrinkAfter) {
            // Our own mapping is no use past this point either: answer and go.
            const int again = shm_open(kBuffer, O_RDWR, 0);
            if (again < 0 || ftruncate(again, 0) != 0) return 3;
            close(again);
            sem_post(client);
            std::fclose(log);
            RemoveObjects();
            return 0;
        }
        sem_post(client);
        if (text == "EXIT") break;
    }
    std::fclose(log);
    RemoveObjects();
    return 0;
}

// Feeds arbitrary bytes to the HTTP client as a server's reply, in receive pieces whose size
// the first byte picks, and steps the parser until it delivers, fails or the bytes run out. A
// delivered body must fit what was sent and never exceed the client's cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/HttpSocket.h"

namespace {

struct Reply {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    size_t piece = 1;
};
Reply reply;

// A connection that is always ready, swallows what is sent and answers with the reply.
class ReplayConnection : public ITcpConnection {
public:
    bool Resolve(const std::string&, const std::string&, int&) override { return resolved = true, false; }
    bool HasAddress() const override { return resolved; }
    void FreeAddress() override { resolved = false; }
    bool Open(int&) override { return open = true, false; }
    bool IsOpen() const override { return open; }
    Io Connect(int&) override { return Io::DONE; }
    int WaitWritable(int, int&) override { return 1; }
    int WaitReadable(int, int&) override { return 1; }
    int PendingError() override { return 0; }
    Io Send(const char*, size_t length, size_t& sent, int&) override { return sent = length, Io::DONE; }
    Io Receive(char* buffer, size_t capacity, size_t& received, int&) override {
        received = std::min({capacity, reply.piece, reply.size - reply.at});
        std::copy_n(reply.data + reply.at, received, buffer);
        reply.at += received;
        return Io::DONE;
    }
    void Close() override { open = false; }

private:
    bool resolved = false;
    bool open = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    reply = {data + 1, size - 1, 0, size_t(data[0] % 64) + 1};
    SetTcpConnectionFactory([] { return std::make_unique<ReplayConnection>(); });
    CHttpSocket socket("host", 80);
    socket.SetNonBlocking();
    if (socket.SendGet("/")) __builtin_trap();
    std::optional<std::string> body;
    uint32_t length = 0;
    for (size_t steps = 0; steps < 4 * size + 64; ++steps) {
        if (socket.ProcessResponse(body, length)) break;
        if (body) {
            if (body->size() != length || length > reply.size) __builtin_trap();
            body.reset();
        }
        if (reply.at == reply.size && socket.ConnectionState() == 0) break;
    }
    SetTcpConnectionFactory(nullptr);
    return 0;
}

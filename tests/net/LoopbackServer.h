#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A test peer on 127.0.0.1 at a free port: a thread accepts connections one after another,
// reads each request (its head and a body of "Content-Length" bytes) and hands the socket to
// the test's handler, which answers however the test needs, politely or not. Requests are
// kept for the test to look at. The thread ends, and the sockets close, with the object.
class LoopbackServer {
public:
    // Answers one request on the socket; may read and write more, and returns to close it
    // (unless it returns true: then the next request on the same connection is read).
    using Handler = std::function<bool(int socket, const std::string& request)>;

    explicit LoopbackServer(Handler handler) : handler(std::move(handler)) {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 16);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Run(); });
    }
    ~LoopbackServer() {
        stopping = true;
        thread.join();
        close(listener);
    }

    uint16_t Port() const { return port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex);
        return requests;
    }
    bool Stopping() const { return stopping; }

    // Writes all of text; false when the peer is gone.
    static bool Write(int socket, const std::string& text) {
        size_t sent = 0;
        while (sent < text.size()) {
            const ssize_t n = send(socket, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

private:
    void Run() {
        while (!stopping) {
            pollfd entry{listener, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            for (;;) {
                std::string request;
                if (!ReadRequest(client, request)) break;
                {
                    std::lock_guard lock(mutex);
                    requests.push_back(request);
                }
                if (!handler(client, request)) break;
            }
            close(client);
        }
    }

    bool ReadRequest(int client, std::string& request) {
        size_t headEnd = std::string::npos;
        size_t wanted = 0;
        char buffer[4096];
        while (!stopping) {
            if (headEnd == std::string::npos) {
                headEnd = request.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    headEnd += 4;
                    const size_t field = request.find("Content-Length: ");
                    if (field != std::string::npos && field < headEnd)
                        wanted = std::stoul(request.substr(field + 16));
                }
            }
            if (headEnd != std::string::npos && request.size() >= headEnd + wanted) return true;
            pollfd entry{client, POLLIN, 0};
            if (poll(&entry, 1, 10) <= 0) continue;
            const ssize_t n = recv(client, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            request.append(buffer, size_t(n));
        }
        return false;
    }

    Handler handler;
    int listener = -1;
    uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::vector<std::string> requests;
    std::thread thread;
};

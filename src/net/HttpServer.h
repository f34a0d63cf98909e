#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "net/HttpRequest.h"
#include "net/PolledServer.h"

// The connection actor that speaks the server side of HTTP/1.1: requests are parsed as their
// bytes arrive (net/HttpRequest.h), each complete GET or POST goes to OnGet or OnPost of a
// subclass, and responses are formatted into the send queue, which the server sends when the
// socket takes them. A request that breaks the parser's rules or bounds gets one short answer
// with its status, and the connection closes once that is sent; so does any answer that says
// "Connection: close", and requests behind it go unanswered.
//
// Requests are answered no faster than the peer reads: once kMaxQueuedBytes of answers wait,
// the requests after them wait too, unparsed, and the actor reads no more until the queue has
// gone below the bound, so that the answers held for one peer stay within the bound and one
// answer. While nothing is to be sent, the actor waits for a request (CActor::AwaitsRequest),
// which must then come whole within the server's time (for a body, as long as its length asks).
//
// Threading: inside CServerSocket::Update only.
class CHttpActor : public CActor {
public:
    // Answers queued for one peer beyond which its further requests wait.
    static constexpr size_t kMaxQueuedBytes = 1 << 20;

    CHttpActor(IServerNetwork& network, IServerNetwork::Handle socket, std::string peerAddress,
               CHttpRequestParser::Limits limits = {});

    [[nodiscard]] bool OnReceive(const char* data, size_t length) override;
    // Once an answer that ends the connection is sent, the connection goes.
    bool ShouldClose() override { return closeWhenSent && !HasQueuedBytes(); }
    // Nothing is read once closing either: bytes read only to be dropped would count as
    // traffic, and a peer could hold the connection by sending them while it never reads.
    bool WantsInput() override { return !closeWhenSent && held.empty() && QueuedBytes() < kMaxQueuedBytes; }
    void Resume() override;
    bool AwaitsRequest() override { return !closeWhenSent && !HasQueuedBytes() && held.empty(); }
    uint64_t AwaitedBodyBytes() override { return parser.AwaitedBodyBytes(); }

    // Queues one response. Headers are written in name order; without a "Content-Type" of any
    // letter case the type is "text/html". Without keepAlive the Connection header says
    // "close", and the connection closes once the response is sent.
    virtual void SendResponse(const std::string& status, const std::string& body, bool keepAlive,
                              const std::map<std::string, std::string>& headers);
    virtual void SendStatus(const std::string& status, const std::string& body, bool keepAlive) {
        SendResponse(status, body, keepAlive, {});
    }
    virtual void SendOk(const std::string& body) { SendStatus("200 OK", body, true); }
    // Answers with `status` (its number as the body too) and closes once it is sent.
    void Refuse(const std::string& status);

protected:
    // One per complete request; the request's headers are those of Request().
    virtual void OnGet(const std::string& path) = 0;
    virtual void OnPost(const std::string& path, const std::string& body) = 0;
    // The request being answered (valid inside OnGet and OnPost).
    const HttpRequest& Request() const { return *current; }
    bool IsClosing() const { return closeWhenSent; }

private:
    CHttpRequestParser parser;
    const HttpRequest* current = nullptr;
    bool closeWhenSent = false;
    // Received bytes not parsed yet, kept while the queue is full (at most one receive's worth,
    // since nothing more is read meanwhile).
    std::string held;
};

// The head of a response: status line, date (`unixTime`, UTC), connection, length, the headers.
std::string FormatResponseHead(const std::string& status, int64_t unixTime, bool keepAlive, size_t bodyLength,
                               const std::map<std::string, std::string>& headers);

/*
 * Tests the HTTP side of the server at three levels. First, the request parser alone, fed text in
 * pieces. Second, one CHttpActor driven directly over the in-memory network. Third, the whole
 * CServerSocket, stepped frame by frame with a millisecond counter, over the in-memory network or
 * over real loopback sockets. Recording actors note each request they answer, and a factory keeps
 * the newest actor so a test can inspect it while the server owns it. The server tests check the
 * order of pipelined answers, the bound on bytes queued for a peer that does not read, and the
 * time a request has to arrive whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackClient.h"
#include "ServerFakeNetwork.h"
#include "core/Clock.h"
#include "net/HttpRequest.h"
#include "net/HttpServer.h"
#include "platform/posix/PosixListenSocket.h"

namespace {

using Fault = CHttpRequestParser::Fault;

// Feeds `pieces` one after another and returns the requests as "METHOD path [body]" lines.
std::vector<std::string> Parse(const std::vector<std::string>& pieces, Fault* fault = nullptr,
                               CHttpRequestParser::Limits limits = {}) {
    // One parser takes every piece, so it must join a request split across pieces itself. Only the
    // fault from the last Feed is reported.
    CHttpRequestParser parser(limits);
    std::vector<std::string> seen;
    Fault last = Fault::NONE;
    for (const std::string& piece : pieces)
        last = parser.Feed(piece.data(), piece.size(), [&](HttpRequest& r) {
            // A POST shows its body in brackets, so an empty body reads as "[]"; a GET shows none.
            seen.push_back(r.method + " " + r.path + (r.isPost ? " [" + r.body + "]" : ""));
        });
    if (fault) *fault = last;
    return seen;
}

// Splits text into one-character pieces, the hardest split for a parser that keeps state between
// Feeds.
std::vector<std::string> Bytes(const std::string& text) {
    std::vector<std::string> pieces;
    for (char c : text)
        pieces.emplace_back(1, c);
    return pieces;
}

TEST(HttpRequestParser, CompletesRequestsWhateverThePieces) {
    const std::string get = "GET /var HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(Parse(Bytes(get)), (std::vector<std::string>{"GET /var"}));
    // Two requests in one piece come out as two callbacks, in order.
    EXPECT_EQ(Parse({get + get}), (std::vector<std::string>{"GET /var", "GET /var"}));
    const std::string post = "POST /lua/f HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    EXPECT_EQ(Parse({post + "ab", "cde"}), (std::vector<std::string>{"POST /lua/f [abcde]"}));
    // A body ends after exactly Content-Length bytes, and whatever follows begins the next
    // request.
    EXPECT_EQ(Parse({post + "abcde" + get}), (std::vector<std::string>{"POST /lua/f [abcde]", "GET /var"}));
    // The header name matches in any letter case, and a length of zero completes the request at
    // once with an empty body.
    EXPECT_EQ(Parse({"POST /x HTTP/1.1\r\ncontent-length: 0\r\n\r\n"}),
              (std::vector<std::string>{"POST /x []"}));
    // A lone line feed ends no line, so the head never ends.
    EXPECT_TRUE(Parse({"GET / HTTP/1.1\n\n"}).empty());
}

TEST(HttpRequestParser, ReadsHeaderNamesInLowerCaseWithContinuations) {
    CHttpRequestParser parser;
    HttpRequest seen;
    // Leading white space of a value is dropped, a line starting with space or tab continues the
    // previous header, and a repeated name keeps its last value, as the expectations below show.
    const std::string text =
        "GET / HTTP/1.1\r\nX-Long:  a\r\n \t b\r\nORIGIN:\thttp://h\r\nx-long: c\r\n\r\n";
    parser.Feed(text.data(), text.size(), [&](HttpRequest& r) { seen = r; });
    EXPECT_EQ(seen.Header("origin"), "http://h");
    EXPECT_EQ(seen.Header("x-long"), "c");
    EXPECT_EQ(seen.version, "HTTP/1.1");
}

TEST(HttpRequestParser, StopsForGoodOnBrokenOrOversizedRequests) {
    // Limits small enough that 80 letters overrun a line, four header lines overrun three, and a
    // length of 11 overruns the body limit.
    CHttpRequestParser::Limits small;
    small.maxLineBytes = 64;
    small.maxHeaderLines = 3;
    small.maxBodyBytes = 10;
    struct Case {
        std::string text;
        Fault fault;
    };
    const std::vector<Case> cases = {
        {"PUT / HTTP/1.1\r\n\r\n", Fault::METHOD},
        {"GET / HTTP/1.1\rX\r\n\r\n", Fault::BAD_REQUEST},
        {"GET / HTTP/1.1\r\nA: b\rX\r\n\r\n", Fault::BAD_REQUEST},
        {"GET / HTTP/1.1\r\n continued\r\n\r\n", Fault::BAD_REQUEST},
        {std::string("GET /\0 HTTP/1.1\r\n\r\n", 19), Fault::BAD_REQUEST},
        {"POST / HTTP/1.1\r\n\r\n", Fault::LENGTH_REQUIRED},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Fault::BAD_REQUEST},
        {"POST / HTTP/1.1\r\nContent-Length: 5x\r\n\r\n", Fault::BAD_REQUEST},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", Fault::BAD_REQUEST},
        {"POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", Fault::TOO_LARGE},
        {"GET /" + std::string(80, 'a') + " HTTP/1.1\r\n\r\n", Fault::HEAD_TOO_LARGE},
        {"GET / HTTP/1.1\r\nA: " + std::string(80, 'a') + "\r\n\r\n", Fault::HEAD_TOO_LARGE},
        {"GET / HTTP/1.1\r\nA: b\r\nB: c\r\nC: d\r\nD: e\r\n\r\n", Fault::HEAD_TOO_LARGE},
        // A second Host or Origin, of any letter case, is no request of one page or one name.
        {"GET / HTTP/1.1\r\nOrigin: http://a\r\nOrigin: http://b\r\n\r\n", Fault::BAD_REQUEST},
        {"GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\nhost: a\r\n\r\n", Fault::BAD_REQUEST},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\nORIGIN: x\r\norigin: x\r\n\r\n", Fault::BAD_REQUEST},
        // White space before the colon: some would read the header, some would not.
        {"GET / HTTP/1.1\r\nOrigin : http://a\r\n\r\n", Fault::BAD_REQUEST},
        {"POST / HTTP/1.1\r\nContent-Length\t: 0\r\n\r\n", Fault::BAD_REQUEST},
    };
    for (const Case& c : cases) {
        Fault fault = Fault::NONE;
        // A well-formed GET follows each broken request and still yields nothing, and the last
        // Feed still reports the first fault, so a fault stops the parser for good.
        EXPECT_TRUE(Parse({c.text, "GET / HTTP/1.1\r\n\r\n"}, &fault, small).empty()) << c.text;
        EXPECT_EQ(fault, c.fault) << c.text;
    }
}

// Records each request it is handed and answers at once. Plain GETs get a short text and a close
// flag, "/big/" GETs get a large answer on a connection that stays open, and POSTs get their body
// echoed with two extra headers.
class CRecordingActor : public CHttpActor {
public:
    using CHttpActor::CHttpActor;
    std::vector<std::string> seen;
    // Length of the filler after the bar in a "/big/" answer.
    size_t bigBytes = 64 << 10;

protected:
    void OnGet(const std::string& path) override {
        seen.push_back("GET " + path);
        // "/big/..." asks for a large answer on a connection that stays open.
        if (path.compare(0, 5, "/big/") == 0)
            return SendStatus("200", path + "|" + std::string(bigBytes, 'x'), true);
        SendStatus("200", "got " + path, false);
    }
    void OnPost(const std::string& path, const std::string& body) override {
        seen.push_back("POST " + path + " " + body);
        // The format test expects A-First before content-TYPE, the reverse of the order given
        // here, with the case of each name kept.
        SendResponse("200", body, true, {{"content-TYPE", "image/png"}, {"A-First", "1"}});
    }
};

// Every test here drives one actor on handle 10, the first handle Connect gives, with the clock
// fixed so the Date header is known.
struct HttpActor : ::testing::Test {
    CFakeServerNetwork net;
    CRecordingActor actor{net, 10, "127.0.0.1"};

    void SetUp() override {
        net.Connect();
        // 2026-12-15 09:05:07 UTC, a Tuesday.
        SetUnixTimeForTesting([] { return int64_t{1797325507}; });
    }
    // Clearing the override after each test keeps the fixed time out of other tests.
    void TearDown() override { SetUnixTimeForTesting({}); }
    // Feeds text as one received chunk and flushes what the actor queued, using the fake's large
    // default capacity. Then it returns the outbox and empties it for the next call.
    std::string Receive(const std::string& text) {
        EXPECT_FALSE(actor.OnReceive(text.data(), text.size()));
        EXPECT_FALSE(actor.FlushSend());
        return std::exchange(net.At(10).outbox, "");
    }
};

TEST_F(HttpActor, FormatsResponsesWithDateLengthAndContentType) {
    // The body holds a zero byte, so its length must come from a count, not from a terminator.
    const std::string body("\x01\0z", 3);
    EXPECT_EQ(Receive("POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\n" + body),
              "HTTP/1.1 200\r\nDate: Tue, 15 Dec 2026 09:05:07 GMT\r\nConnection: Keep-Alive\r\n"
              "Content-Length: 3\r\nA-First: 1\r\ncontent-TYPE: image/png\r\n\r\n" +
                  body);
    // An answer without extra headers gets Content-Type text/html, and with the close flag it says
    // Connection: close.
    EXPECT_EQ(Receive("GET /a HTTP/1.1\r\n\r\n"), "HTTP/1.1 200\r\nDate: Tue, 15 Dec 2026 09:05:07 GMT\r\n"
                                                  "Connection: close\r\nContent-Length: 6\r\n"
                                                  "Content-Type: text/html\r\n\r\ngot /a");
}

TEST_F(HttpActor, ClosesOnceAnAnswerThatSaysCloseIsSent) {
    // A 16-byte capacity spreads every answer over many FlushSend calls, so the test can check
    // ShouldClose between them.
    net.At(10).sendCapacity = 16;
    const std::string post = "POST /p HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
    EXPECT_FALSE(actor.OnReceive(post.data(), post.size()));
    while (actor.HasQueuedBytes())
        ASSERT_FALSE(actor.FlushSend());
    // "Keep-Alive": the connection stays.
    EXPECT_FALSE(actor.ShouldClose());
    const std::string two = "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
    // Two pipelined GETs; the answer to /a says close.
    EXPECT_FALSE(actor.OnReceive(two.data(), two.size()));
    EXPECT_FALSE(actor.ShouldClose()); // not before the answer is out
    while (actor.HasQueuedBytes()) {
        EXPECT_FALSE(actor.ShouldClose());
        ASSERT_FALSE(actor.FlushSend());
    }
    EXPECT_TRUE(actor.ShouldClose());
    // The answer said the connection ends there: a request behind it is not served.
    EXPECT_EQ(actor.seen, (std::vector<std::string>{"POST /p ", "GET /a"}));
    // Each response's only capital H is in its status line, so two H's mean exactly two responses
    // went out.
    EXPECT_EQ(std::count(net.At(10).outbox.begin(), net.At(10).outbox.end(), 'H'), 2);
}

TEST_F(HttpActor, AnswersABrokenRequestOnceAndThenCloses) {
    EXPECT_FALSE(actor.ShouldClose());
    // DELETE reaches neither OnGet nor OnPost. The actor answers 405 itself and marks the
    // connection to close.
    const std::string reply = Receive("DELETE / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 17), "HTTP/1.1 405\r\nDat");
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(actor.ShouldClose());
    // Once closing, the actor takes no further input and writes nothing more.
    EXPECT_EQ(Receive("GET / HTTP/1.1\r\n\r\n"), "");
    EXPECT_TRUE(actor.seen.empty());
}

// Makes recording actors and keeps the newest for the test to look at (the server owns it).
class CRecordingFactory : public CActorFactory {
public:
    // Points into an actor the server owns, so it is valid only while the server keeps that
    // connection.
    CRecordingActor* newest = nullptr;
    size_t bigBytes = 64 << 10;
    std::unique_ptr<CActor> Create(IServerNetwork& network, IServerNetwork::Handle socket,
                                   const std::string& peerAddress) override {
        auto actor = std::make_unique<CRecordingActor>(network, socket, peerAddress);
        actor->bigBytes = bigBytes;
        newest = actor.get();
        return actor;
    }
};

// The answers that have come whole in `stream`, one after another by their lengths: the path
// of each "/big/..." answer whose body is what was asked, "other" for any other answer.
std::vector<std::string> BigAnswers(const std::string& stream, size_t bigBytes) {
    std::vector<std::string> paths;
    size_t at = 0;
    while (true) {
        // Both searches start at the current answer, and a Content-Length past its head ends the
        // walk, so each length belongs to its own head.
        const size_t headEnd = stream.find("\r\n\r\n", at);
        const size_t field = stream.find("Content-Length: ", at);
        if (headEnd == std::string::npos || field == std::string::npos || field > headEnd) break;
        // The 20 characters after the field name hold the digits, and stoul stops at the carriage
        // return after them.
        const size_t length = std::stoul(stream.substr(field + 16, 20));
        // An answer whose body has not fully arrived ends the walk, so a partial stream yields
        // only its complete answers.
        if (stream.size() < headEnd + 4 + length) break;
        const std::string body = stream.substr(headEnd + 4, length);
        const size_t bar = body.find('|');
        // A body "/big/3|" followed by exactly bigBytes x's gives "/big/3"; a short or altered
        // filler gives "other".
        const bool big = body.compare(0, 5, "/big/") == 0 && bar != std::string::npos &&
                         body.substr(bar + 1) == std::string(bigBytes, 'x');
        paths.push_back(big ? body.substr(0, bar) : "other");
        at = headEnd + 4 + length;
    }
    return paths;
}

// Builds count GETs for /big/0, /big/1 and so on, back to back, and appends their paths to compare
// with the order of the answers.
std::string PipelinedGets(int count, std::vector<std::string>& paths) {
    std::string requests;
    for (int i = 0; i < count; ++i) {
        paths.push_back("/big/" + std::to_string(i));
        requests += "GET " + paths.back() + " HTTP/1.1\r\n\r\n";
    }
    return requests;
}

TEST(HttpServer, ReadsNoFurtherWhileAnswersWaitForThePeer) {
    auto net = std::make_shared<CFakeServerNetwork>();
    auto factory = std::make_shared<CRecordingFactory>();
    CServerSocket server(net, factory, 40123);
    uint64_t now = 1000;
    const auto peer = net->Connect();
    (void)server.Update(now);
    ASSERT_NE(factory->newest, nullptr);
    std::vector<std::string> paths;
    // More requests than one read takes, in one send, from a peer that reads nothing yet.
    const std::string requests = PipelinedGets(200, paths);
    // Makes sure one read cannot take the whole inbox, so reading has to stop partway through the
    // stream.
    ASSERT_GT(requests.size(), CActor::kReceiveCapacity);
    net->At(peer).inbox = requests;
    net->At(peer).sendCapacity = 0;
    for (int i = 0; i < 50; ++i)
        (void)server.Update(now += 16);
    // One answer is the filler plus at most 200 bytes of head and path; the bound allows the queue
    // cap plus one such answer.
    const size_t answer = factory->bigBytes + 200;
    EXPECT_LE(factory->newest->QueuedBytes(), CHttpActor::kMaxQueuedBytes + answer);
    EXPECT_LT(factory->newest->seen.size(), 200u);
    // A single receive shows the server read nothing more while its answers were backed up.
    EXPECT_EQ(net->At(peer).receiveSizes.size(), 1u);
    // The peer reads: every answer comes, in order.
    net->At(peer).sendCapacity = 100000;
    // Runs until the inbox is drained and nothing is queued, with 2000 frames as the limit.
    for (int i = 0; i < 2000 && (!net->At(peer).inbox.empty() || factory->newest->HasQueuedBytes()); ++i)
        (void)server.Update(now += 16);
    EXPECT_EQ(BigAnswers(net->At(peer).outbox, factory->bigBytes), paths);
    EXPECT_TRUE(net->At(peer).inbox.empty());
}

TEST(HttpServer, GivesARequestFiveSecondsToComeWhole) {
    auto net = std::make_shared<CFakeServerNetwork>();
    CServerSocket server(net, std::make_shared<CRecordingFactory>(), 40123);
    uint64_t now = 1000;
    std::vector<IServerNetwork::Handle> slow;
    for (int i = 0; i < 32; ++i) {
        slow.push_back(net->Connect());
        net->At(slow.back()).inbox = "GET /a HTTP/1.1\r\n";
    }
    // One accept a frame.
    for (int i = 0; i < 40; ++i)
        (void)server.Update(now += 10);
    ASSERT_EQ(server.ConnectionCount(), 32u);
    const uint64_t lastAccepted = now;
    // A header line a second from each: traffic that keeps the idle limit away for ever.
    const auto trickle = [&](uint64_t until) {
        while (now < until) {
            now += 100;
            if (now % 1000 == 0)
                for (IServerNetwork::Handle handle : slow)
                    net->At(handle).inbox += "X-Slow: 1\r\n";
            (void)server.Update(now);
        }
    };
    // 4.5 s after the last accept all 32 connections remain; by 5.1 s every one is closed.
    trickle(lastAccepted + 4500);
    EXPECT_EQ(server.ConnectionCount(), 32u);
    trickle(lastAccepted + 5100);
    EXPECT_EQ(server.ConnectionCount(), 0u);
    // None of the slow connections is left open or got an answer, so the timeout closes them
    // without replying.
    EXPECT_EQ(std::count_if(slow.begin(), slow.end(),
                            [&](IServerNetwork::Handle handle) {
                                return net->At(handle).open || !net->At(handle).outbox.empty();
                            }),
              0);
    // A request in pieces that come within the time is answered.
    const auto prompt = net->Connect();
    (void)server.Update(now += 10);
    // Pieces 1.5 s apart complete the request 4.5 s after it was accepted, inside the limit.
    for (const char* piece : {"GET /b HT", "TP/1.1\r\nX: 1\r\n", "\r\n"}) {
        net->At(prompt).inbox += piece;
        (void)server.Update(now += 1500);
    }
    (void)server.Update(now += 16); // sends the answer
    EXPECT_EQ(net->At(prompt).outbox.substr(0, 12), "HTTP/1.1 200");
}

TEST(HttpServer, DropsAClosingConnectionWhosePeerSendsButNeverReads) {
    auto net = std::make_shared<CFakeServerNetwork>();
    CServerSocket server(net, std::make_shared<CRecordingFactory>(), 40123);
    uint64_t now = 1000;
    const auto peer = net->Connect();
    net->At(peer).inbox = "GET /a HTTP/1.1\r\n\r\n";
    net->At(peer).sendCapacity = 0;
    // The answer says "close" and waits for a reader that never comes; the peer keeps sending.
    for (int second = 0; second < 40 && net->At(peer).open; ++second) {
        net->At(peer).inbox += "x";
        (void)server.Update(now += 1000);
    }
    EXPECT_FALSE(net->At(peer).open);
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(HttpServerOnLoopback, HoldsAtMostAFewAnswersForAPeerThatSendsManyAndReadsNone) {
    auto factory = std::make_shared<CRecordingFactory>();
    factory->bigBytes = 1 << 20;
    const uint16_t port = FreeLoopbackPort();
    // Real loopback sockets, with the server and the client both stepped on this thread.
    CServerSocket server(std::make_shared<CPosixListenSocket>(), factory, port);
    uint64_t now = 1000;
    (void)server.Update(now);
    CLoopbackClient client(port);
    std::vector<std::string> paths;
    // A hundred GETs of a megabyte each in one send.
    ASSERT_TRUE(client.Send(PipelinedGets(100, paths)));
    size_t mostQueued = 0;
    for (int i = 0; i < 300; ++i) {
        (void)server.Update(now += 16);
        if (factory->newest) mostQueued = std::max(mostQueued, factory->newest->QueuedBytes());
    }
    ASSERT_NE(factory->newest, nullptr);
    // The most ever queued stays within the cap plus one megabyte answer and its head.
    EXPECT_LE(mostQueued, CHttpActor::kMaxQueuedBytes + factory->bigBytes + 200);
    // Then it reads them all, whole and in order: the answers are looked at whenever more has
    // come than their bodies, until all are in (a loaded machine may hold either side back for a
    // while, so only a minute without them all fails).
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::string> answers;
    size_t looked = 0;
    while (answers.size() < paths.size() && std::chrono::steady_clock::now() < giveUp) {
        (void)server.Update(now += 1);
        client.Read();
        // Parsing waits until more bytes have come than all the bodies together, and then runs
        // only when new bytes have arrived, because each BigAnswers call rescans the whole stream.
        if (client.received.size() > paths.size() * factory->bigBytes && client.received.size() != looked) {
            looked = client.received.size();
            answers = BigAnswers(client.received, factory->bigBytes);
        }
    }
    EXPECT_EQ(answers, paths);
}

TEST(ResponseHead, WritesDatesOfAnyYear) {
    // The epoch and 29 February 2000, a leap day in a year divisible by 400, check the day, month
    // and weekday arithmetic at its edges.
    EXPECT_NE(FormatResponseHead("200", 0, true, 0, {}).find("Date: Thu, 01 Jan 1970 00:00:00 GMT"),
              std::string::npos);
    EXPECT_NE(FormatResponseHead("200", 951782400, true, 0, {}).find("Date: Tue, 29 Feb 2000 00:00:00 GMT"),
              std::string::npos);
}

} // namespace

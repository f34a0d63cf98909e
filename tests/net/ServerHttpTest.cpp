#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServerFakeNetwork.h"
#include "core/Clock.h"
#include "net/HttpRequest.h"
#include "net/HttpServer.h"

namespace {

using Fault = CHttpRequestParser::Fault;

// Feeds `pieces` one after another and returns the requests as "METHOD path [body]" lines.
std::vector<std::string> Parse(const std::vector<std::string>& pieces, Fault* fault = nullptr,
                               CHttpRequestParser::Limits limits = {}) {
    CHttpRequestParser parser(limits);
    std::vector<std::string> seen;
    Fault last = Fault::NONE;
    for (const std::string& piece : pieces)
        last = parser.Feed(piece.data(), piece.size(), [&](HttpRequest& r) {
            seen.push_back(r.method + " " + r.path + (r.isPost ? " [" + r.body + "]" : ""));
        });
    if (fault) *fault = last;
    return seen;
}

std::vector<std::string> Bytes(const std::string& text) {
    std::vector<std::string> pieces;
    for (char c : text)
        pieces.emplace_back(1, c);
    return pieces;
}

TEST(HttpRequestParser, CompletesRequestsWhateverThePieces) {
    const std::string get = "GET /var HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(Parse(Bytes(get)), (std::vector<std::string>{"GET /var"}));
    EXPECT_EQ(Parse({get + get}), (std::vector<std::string>{"GET /var", "GET /var"}));
    const std::string post = "POST /lua/f HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    EXPECT_EQ(Parse({post + "ab", "cde"}), (std::vector<std::string>{"POST /lua/f [abcde]"}));
    EXPECT_EQ(Parse({post + "abcde" + get}), (std::vector<std::string>{"POST /lua/f [abcde]", "GET /var"}));
    EXPECT_EQ(Parse({"POST /x HTTP/1.1\r\ncontent-length: 0\r\n\r\n"}),
              (std::vector<std::string>{"POST /x []"}));
    // A lone line feed ends no line, so the head never ends.
    EXPECT_TRUE(Parse({"GET / HTTP/1.1\n\n"}).empty());
}

TEST(HttpRequestParser, ReadsHeaderNamesInLowerCaseWithContinuations) {
    CHttpRequestParser parser;
    HttpRequest seen;
    const std::string text =
        "GET / HTTP/1.1\r\nX-Long:  a\r\n \t b\r\nORIGIN:\thttp://h\r\nx-long: c\r\n\r\n";
    parser.Feed(text.data(), text.size(), [&](HttpRequest& r) { seen = r; });
    EXPECT_EQ(seen.Header("origin"), "http://h");
    EXPECT_EQ(seen.Header("x-long"), "c");
    EXPECT_EQ(seen.version, "HTTP/1.1");
}

TEST(HttpRequestParser, StopsForGoodOnBrokenOrOversizedRequests) {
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
    };
    for (const Case& c : cases) {
        Fault fault = Fault::NONE;
        EXPECT_TRUE(Parse({c.text, "GET / HTTP/1.1\r\n\r\n"}, &fault, small).empty()) << c.text;
        EXPECT_EQ(fault, c.fault) << c.text;
    }
}

class CRecordingActor : public CHttpActor {
public:
    using CHttpActor::CHttpActor;
    std::vector<std::string> seen;

protected:
    void OnGet(const std::string& path) override {
        seen.push_back("GET " + path);
        SendStatus("200", "got " + path, false);
    }
    void OnPost(const std::string& path, const std::string& body) override {
        seen.push_back("POST " + path + " " + body);
        SendResponse("200", body, true, {{"content-TYPE", "image/png"}, {"A-First", "1"}});
    }
};

struct HttpActor : ::testing::Test {
    CFakeServerNetwork net;
    CRecordingActor actor{net, 10, "127.0.0.1"};

    void SetUp() override {
        net.Connect();
        // 2026-12-15 09:05:07 UTC, a Tuesday.
        SetUnixTimeForTesting([] { return int64_t{1797325507}; });
    }
    void TearDown() override { SetUnixTimeForTesting({}); }
    std::string Receive(const std::string& text) {
        EXPECT_FALSE(actor.OnReceive(text.data(), text.size()));
        EXPECT_FALSE(actor.FlushSend());
        return std::exchange(net.At(10).outbox, "");
    }
};

TEST_F(HttpActor, FormatsResponsesWithDateLengthAndContentType) {
    EXPECT_EQ(Receive("GET /a HTTP/1.1\r\n\r\n"), "HTTP/1.1 200\r\nDate: Tue, 15 Dec 2026 09:05:07 GMT\r\n"
                                                  "Connection: close\r\nContent-Length: 6\r\n"
                                                  "Content-Type: text/html\r\n\r\ngot /a");
    const std::string body("\x01\0z", 3);
    EXPECT_EQ(Receive("POST /p HTTP/1.1\r\nContent-Length: 3\r\n\r\n" + body),
              "HTTP/1.1 200\r\nDate: Tue, 15 Dec 2026 09:05:07 GMT\r\nConnection: Keep-Alive\r\n"
              "Content-Length: 3\r\nA-First: 1\r\ncontent-TYPE: image/png\r\n\r\n" +
                  body);
}

TEST_F(HttpActor, AnswersABrokenRequestOnceAndThenCloses) {
    EXPECT_FALSE(actor.ShouldClose());
    const std::string reply = Receive("DELETE / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.substr(0, 17), "HTTP/1.1 405\r\nDat");
    EXPECT_NE(reply.find("Connection: close"), std::string::npos);
    EXPECT_TRUE(actor.ShouldClose());
    EXPECT_EQ(Receive("GET / HTTP/1.1\r\n\r\n"), "");
    EXPECT_TRUE(actor.seen.empty());
}

TEST_F(HttpActor, DropsAPeerThatDoesNotReadItsAnswers) {
    net.At(10).sendCapacity = 0;
    const std::string get = "GET /" + std::string(4000, 'a') + " HTTP/1.1\r\n\r\n";
    size_t rounds = 0;
    // Each answer holds the path once: the queue passes the limit after a few thousand.
    while (!actor.OnReceive(get.data(), get.size()) && rounds < 10000)
        ++rounds;
    EXPECT_GT(actor.QueuedBytes(), CHttpActor::kMaxUnsentBytes);
    EXPECT_LT(rounds, 10000u);
    EXPECT_EQ(actor.seen.size(), rounds);
}

TEST(ResponseHead, WritesDatesOfAnyYear) {
    EXPECT_NE(FormatResponseHead("200", 0, true, 0, {}).find("Date: Thu, 01 Jan 1970 00:00:00 GMT"),
              std::string::npos);
    EXPECT_NE(FormatResponseHead("200", 951782400, true, 0, {}).find("Date: Tue, 29 Feb 2000 00:00:00 GMT"),
              std::string::npos);
}

} // namespace

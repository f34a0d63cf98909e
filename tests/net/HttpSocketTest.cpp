/*
 * Tests the HTTP client socket against a real nginx server and against scripted loopback peers
 * that send fixed, malformed, stalled or endless bytes. The helper Fetch runs one whole request
 * through Execute and gathers the failure flag, status, error kind, headers and body into a
 * Result. The nginx suite starts one server for all its tests and serves a few files, with rules
 * for redirects and chunked output. The hostile tests pair each bad response with the error kind
 * it must give, and check that a failed download leaves an existing file as it was. The polled
 * tests drive SendPending and ProcessResponse by hand to measure heap growth and the time each
 * step takes.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "LoopbackServer.h"
#include "NginxServer.h"
#include "core/Clock.h"
#include "core/Log.h"
#include "net/HttpSocket.h"
#include "net/Url.h"
#include "support/TempDir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#include <sanitizer/allocator_interface.h>
#define HEAP_OF_THE_SANITIZER 1
#endif
#endif

namespace {

// The bytes the process holds on its heap now (a sanitizer keeps a heap of its own).
size_t HeapInUse() {
#ifdef HEAP_OF_THE_SANITIZER
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks counts bytes in ordinary in-use chunks and hblkhd counts bytes in mmap'd blocks.
    // Large buffers, such as a half-megabyte body, are served by mmap in glibc, so the sum is
    // needed to see them.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// failed starts true, so a Result that is never filled in reads as a failure. body stays empty
// when nothing was kept, either after a failure or when the body went to a download file.
struct Result {
    bool failed = true;
    std::optional<std::string> body;
    int32_t status = 0;
    int32_t errorKind = 0;
    std::map<std::string, std::string> headers;
};

// One synchronous GET (or POST with a body) of url.
Result Fetch(const std::string& url, const std::string* post = nullptr, const std::string& download = "",
             uint64_t timeLimit = 2000) {
    const CUrl parsed(url);
    HttpSocketPtr socket = MakeHttpSocket(parsed);
    socket->SetTimeLimit(timeLimit);
    if (!download.empty()) socket->SetDownloadFile(download);
    Result result;
    uint32_t length = 0;
    // Execute returns true on failure, as the tests assert. It follows redirects of a GET on its
    // own, and reports the body's length through the out-parameter.
    result.failed = socket->Execute(parsed.GetRequestTarget(), post, result.body, &length);
    result.status = socket->GetStatusCode();
    result.errorKind = socket->ErrorKind();
    result.headers = socket->GetResponseHeaders();
    // The length is checked only when a body came back in memory; a download leaves no body to
    // compare.
    if (result.body) EXPECT_EQ(length, result.body->size());
    return result;
}

// A peer that answers every request with the same bytes and then closes.
LoopbackServer::Handler Answer(std::string response) {
    // The response is captured by value so the handler keeps its own copy after Answer returns.
    return [response](int socket, const std::string&) {
        LoopbackServer::Write(socket, response);
        return false;
    };
}

class HttpAgainstNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // absolute_redirect off keeps /relative's Location as a bare path. /post redirects like
        // /moved, so a POST that is not followed shows up as a 302. Under /chunked/, sub_filter
        // rewrites every 'a' to 'A' for any content type. Because the length is then unknown in
        // advance, nginx streams the result chunked.
        nginx =
            new NginxServer("    absolute_redirect off;\n"
                            "    location = /moved { return 302 http://127.0.0.1:$server_port/hello.txt; }\n"
                            "    location = /relative { return 302 /hello.txt; }\n"
                            "    location = /post { return 302 /hello.txt; }\n"
                            "    location /chunked/ { sub_filter 'a' 'A'; sub_filter_once off;\n"
                            "      sub_filter_types *; }\n");
        // Served bodies: 13 bytes, none at all, 20000 'a' (read back as 'A'), and 300000 'b',
        // large enough to arrive over many reads.
        nginx->Serve("hello.txt", "Hello, world\n");
        nginx->Serve("empty.txt", "");
        nginx->Serve("chunked/text.txt", std::string(20000, 'a'));
        nginx->Serve("big.bin", std::string(300000, 'b'));
    }
    static void TearDownTestSuite() {
        // The server is shared by every test in the suite and shut down once, after the last one.
        delete nginx;
        nginx = nullptr;
    }
    static NginxServer* nginx;
};
NginxServer* HttpAgainstNginx::nginx = nullptr;

TEST_F(HttpAgainstNginx, SizedChunkedEmptyAndMissingBodies) {
    // If nginx failed to start, its error log is printed to show why.
    ASSERT_TRUE(nginx->Running()) << nginx->ErrorLog();
    struct Case {
        const char* path;
        int32_t status;
        std::string body;
    };
    // The cases cover a path without a leading slash, a path with dot segments, an empty sized
    // body, a chunked body, a large sized body, and an absolute redirect followed through to its
    // 200.
    const Case cases[] = {
        {"/hello.txt", 200, "Hello, world\n"},
        {"hello.txt", 200, "Hello, world\n"},
        {"/a/../hello.txt", 200, "Hello, world\n"},
        {"/empty.txt", 200, ""},
        {"/chunked/text.txt", 200, std::string(20000, 'A')},
        {"/big.bin", 200, std::string(300000, 'b')},
        {"/moved", 200, "Hello, world\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const CUrl url(nginx->Url("/"));
        // A fresh socket is made for each case from host and port only, so the path goes straight
        // to Get rather than through CUrl.
        HttpSocketPtr socket = MakeHttpSocket(url.GetHost(), url.GetPort());
        std::optional<std::string> body;
        uint32_t length = 0;
        ASSERT_FALSE(socket->Get(c.path, body, length)) << socket->ErrorKind();
        EXPECT_EQ(socket->GetStatusCode(), c.status);
        ASSERT_TRUE(body.has_value());
        EXPECT_EQ(*body, c.body);
        EXPECT_EQ(length, c.body.size());
    }
    // Response header names are looked up in lower case, here "transfer-encoding", whatever case
    // the server sent.
    EXPECT_EQ(Fetch(nginx->Url("/chunked/text.txt")).headers["transfer-encoding"], "chunked");
    // A 404 is not a failure. The request completes and the status carries the answer.
    const Result missing = Fetch(nginx->Url("/nothing-here"));
    EXPECT_FALSE(missing.failed);
    EXPECT_EQ(missing.status, 404);
}

TEST_F(HttpAgainstNginx, KeepAliveServesTheNextRequestOnTheSameSocket) {
    const CUrl url(nginx->Url("/"));
    HttpSocketPtr socket = MakeHttpSocket(url.GetHost(), url.GetPort());
    // Sized (13 bytes) and chunked (20000 bytes) bodies alternate on one socket. Each body must
    // end exactly at its framing, or leftover bytes would be read as the next response.
    for (int i = 0; i < 3; ++i) {
        std::optional<std::string> body;
        ASSERT_FALSE(socket->GetText(i % 2 ? "/chunked/text.txt" : "/hello.txt", body));
        EXPECT_EQ(body->size(), i % 2 ? 20000u : 13u);
    }
}

TEST_F(HttpAgainstNginx, RedirectsOfGetOnly) {
    // A relative location has no host to go to.
    const Result relative = Fetch(nginx->Url("/relative"));
    // The socket follows the relative location as a host name and fails to resolve it, rather than
    // resolving it against the current URL.
    EXPECT_TRUE(relative.failed);
    EXPECT_EQ(relative.errorKind, CClientSocket::ERROR_RESOLVE);
    // A POST gets the redirect itself.
    const std::string form = "a=b";
    // A non-null body pointer makes this a POST.
    const Result post = Fetch(nginx->Url("/post"), &form);
    EXPECT_FALSE(post.failed);
    EXPECT_EQ(post.status, 302);
}

TEST_F(HttpAgainstNginx, DownloadsReplaceTheFileOnlyWhenComplete) {
    TempDir dir;
    const std::string file = dir / "saves/got.dat";
    Result got = Fetch(nginx->Url("/big.bin"), nullptr, file);
    ASSERT_FALSE(got.failed) << got.errorKind;
    // Once the body has gone to the file, no copy is kept in memory.
    EXPECT_FALSE(got.body.has_value());
    EXPECT_EQ(dir.ReadFile("saves/got.dat"), std::string(300000, 'b'));
    // No temporary file may be left beside the target after a successful download.
    EXPECT_FALSE(std::filesystem::exists(file + ".tmp"));
    // An empty body makes no file, and the old one stays.
    got = Fetch(nginx->Url("/empty.txt"), nullptr, file);
    // An empty body counts as a failed download, with its own error kind.
    EXPECT_TRUE(got.failed);
    EXPECT_EQ(got.errorKind, CHttpSocket::ERROR_NO_DOWNLOAD);
    EXPECT_EQ(dir.ReadFile("saves/got.dat").size(), 300000u);
}

TEST(HttpHostile, MalformedResponsesFailWithTheirKinds) {
    struct Case {
        const char* name;
        std::string response;
        int32_t kind;
    };
    // Each case has a distinct kind. "Chunked" with a capital C is refused rather than matched
    // without regard to case. The sign in -5 and a length past any integer are both refused as
    // content length errors. A chunk size of sixteen f's, the largest 64-bit value, is refused
    // before any body is read. A bare CR inside the status line or a header value is refused too.
    // A close in mid-headers or mid-chunk gives ERROR_CLOSED_EARLY.
    const Case cases[] = {
        {"capital C", "HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         CHttpSocket::ERROR_TRANSFER_ENCODING},
        {"no length", "HTTP/1.1 200 OK\r\nX: y\r\n\r\nbody", CHttpSocket::ERROR_NO_LENGTH},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nbody",
         CHttpSocket::ERROR_CONTENT_LENGTH},
        {"length too large", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         CHttpSocket::ERROR_CONTENT_LENGTH},
        {"chunk size not hex",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
         CHttpSocket::ERROR_CHUNK_SIZE},
        {"chunk size huge", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nx",
         CHttpSocket::ERROR_CHUNK_SIZE},
        // Nothing was asked to switch to: what follows is no answer of HTTP.
        {"switching protocols",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\nHTTP/1.1 200 OK\r\n"
         "Content-Length: 2\r\n\r\nok",
         CHttpSocket::ERROR_SWITCHED_PROTOCOL},
        {"empty name", "HTTP/1.1 200 OK\r\n: v\r\nContent-Length: 0\r\n\r\n",
         CHttpSocket::ERROR_EMPTY_HEADER_NAME},
        {"bare CR in value", "HTTP/1.1 200 OK\r\nA: b\rc\r\n\r\n", CHttpSocket::ERROR_HEADER_VALUE},
        {"status line", "HTTP/1.1 200 OK\rX\n\r\n\r\n", CHttpSocket::ERROR_STATUS_LINE},
        {"closed in headers", "HTTP/1.1 200 OK\r\nContent-", CHttpSocket::ERROR_CLOSED_EARLY},
        {"closed in chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe",
         CHttpSocket::ERROR_CLOSED_EARLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new peer for each case, so every request meets only that case's bytes.
        LoopbackServer server(Answer(c.response));
        const Result result = Fetch(server.Url("/"));
        EXPECT_TRUE(result.failed);
        EXPECT_EQ(result.errorKind, c.kind);
    }
}

TEST(HttpHostile, WellFormedOddities) {
    struct Case {
        const char* name;
        std::string response;
        std::string body;
        std::string header;
    };
    // A chunk extension after ';' is skipped. A repeated header and a folded continuation line are
    // both joined to the earlier value with no separator, giving "onetwo". The zero-byte response
    // is built with an explicit size of 41 (17 + 19 + 2 + 3 bytes), so the string keeps the NUL
    // and the 'b' after it.
    const Case cases[] = {
        {"chunk extension",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\n\r\n", "hello", ""},
        {"repeated header", "HTTP/1.1 200 OK\r\nX-A: one\r\nx-a: two\r\nContent-Length: 2\r\n\r\nok", "ok",
         "onetwo"},
        {"folded header", "HTTP/1.1 200 OK\r\nX-A: one\r\n  two\r\nContent-Length: 2\r\n\r\nok", "ok",
         "onetwo"},
        {"zero length", "HTTP/1.1 204 No\r\nContent-Length: 0\r\n\r\n", "", ""},
        {"body with a zero byte", std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na\0b", 41),
         std::string("a\0b", 3), ""},
        // Interim answers come before the answer, and nothing of theirs is its.
        {"interim answers",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX-A: early\r\nContent-Length: 9\r\n\r\n"
         "HTTP/1.1 200 OK\r\nX-A: one\r\nContent-Length: 2\r\n\r\nok",
         "ok", "one"},
        // Read as a proxy passes it on: the name without the blanks.
        {"blank before a colon", "HTTP/1.1 200 OK\r\nX-A : one\r\nContent-Length\t: 2\r\n\r\nok", "ok",
         "one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(Answer(c.response));
        const Result result = Fetch(server.Url("/"));
        EXPECT_FALSE(result.failed) << result.errorKind;
        // "(none)" tells a missing body apart from an empty one; the 204 case must still yield a
        // present, empty body.
        EXPECT_EQ(result.body.value_or("(none)"), c.body);
        // Checked only where a case names a value. The key is "x-a" although the peer sent "X-A".
        if (!c.header.empty())
            EXPECT_EQ(result.headers.count("x-a") ? result.headers.at("x-a") : "", c.header);
    }
}

TEST(HttpHostile, ABodyCutShortFailsInMemoryAndInAFile) {
    struct Case {
        const char* name;
        std::string response;
    };
    // Each case stops the peer at a different place: mid sized body, one byte short of it, inside
    // a chunk, before the zero chunk, and before the final blank line.
    const Case cases[] = {
        {"sized", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"},
        {"sized, one byte short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n123456789"},
        {"inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhe"},
        {"before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"},
        {"before the closing line",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n"},
    };
    // One file serves every case; each case checks it still holds "old save", so a single partial
    // write in any case would show.
    TempDir dir;
    dir.WriteFile("save.dat", "old save");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server(Answer(c.response));
        // The same peer answers both requests, once for the in-memory read and once for the
        // download.
        const Result inMemory = Fetch(server.Url("/"));
        EXPECT_TRUE(inMemory.failed);
        EXPECT_EQ(inMemory.errorKind, CHttpSocket::ERROR_CLOSED_EARLY);
        // A cut-short body yields no partial body at all.
        EXPECT_FALSE(inMemory.body.has_value());
        const Result toFile = Fetch(server.Url("/"), nullptr, dir / "save.dat");
        EXPECT_TRUE(toFile.failed);
        EXPECT_EQ(toFile.errorKind, CHttpSocket::ERROR_CLOSED_EARLY);
        EXPECT_EQ(dir.ReadFile("save.dat"), "old save");
        EXPECT_FALSE(std::filesystem::exists(dir / "save.dat.tmp"));
    }
}

TEST(HttpHostile, ADownloadIsCappedLikeABodyInMemory) {
    TempDir dir;
    dir.WriteFile("save.dat", "old save");
    // Chunks without end, as fast as the peer can write them.
    LoopbackServer endless([&](int socket, const std::string&) {
        LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        // The size line "10000" is hex for 0x10000, so each chunk announces exactly the 65536
        // bytes it carries.
        const std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";
        // The write loop ends when the server is stopping or a write fails, for example once the
        // client has closed.
        while (!endless.Stopping() && LoopbackServer::Write(socket, chunk)) {
        }
        return false;
    });
    // A length beyond the cap, and bytes without end behind it.
    LoopbackServer announced([&](int socket, const std::string&) {
        // The announced length is one byte over kMaxBody, so the cap can be applied from the
        // header alone.
        LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nContent-Length: " +
                                          std::to_string(CHttpSocket::kMaxBody + 1) + "\r\n\r\n");
        const std::string piece(0x10000, 'x');
        while (!announced.Stopping() && LoopbackServer::Write(socket, piece)) {
        }
        return false;
    });
    // Four runs: an endless chunked body and an oversized sized body, each read into memory and
    // into a file.
    for (LoopbackServer* server : {&endless, &announced}) {
        for (const bool toFile : {false, true}) {
            SCOPED_TRACE((server == &endless ? "endless, " : "announced, ") +
                         std::string(toFile ? "to a file" : "in memory"));
            const uint64_t start = GetTimeMs();
            // The 15-second time limit is well above the 10-second bound checked below, so only
            // the size cap can end these runs in time.
            const Result result = Fetch(server->Url("/"), nullptr, toFile ? dir / "save.dat" : "", 15000);
            EXPECT_TRUE(result.failed);
            EXPECT_EQ(result.errorKind, CHttpSocket::ERROR_BODY_TOO_LARGE);
            // The cap ends it, not the time limit.
            EXPECT_LT(GetTimeMs() - start, 10000u);
            // Compared without printing: a failure would hold megabytes.
            EXPECT_TRUE(dir.ReadFile("save.dat") == "old save");
            EXPECT_FALSE(std::filesystem::exists(dir / "save.dat.tmp"));
        }
    }
}

TEST(HttpHostile, AChunkedBodyCostsAboutItsBytes) {
    // One-byte chunks, six bytes each on the wire, as fast as the peer can write them.
    constexpr size_t kBody = 512 << 10;
    constexpr size_t kBlock = 8192;
    std::string block;
    for (size_t i = 0; i < kBlock; ++i)
        block += "1\r\nz\r\n";
    LoopbackServer server([&](int socket, const std::string&) {
        LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
        for (size_t sent = 0; sent < kBody && !server.Stopping(); sent += kBlock)
            if (!LoopbackServer::Write(socket, block)) return false;
        LoopbackServer::Write(socket, "0\r\n\r\n");
        return false;
    });
    HttpSocketPtr socket = MakeHttpSocket("127.0.0.1", server.Port());
    // In non-blocking mode each call takes one step and returns, so the heap can be sampled
    // between steps.
    socket->SetNonBlocking();
    socket->SetTimeLimit(20000);
    // The baseline is taken before the request, so the measured growth covers the request, the
    // receive buffers and the body.
    const size_t before = HeapInUse();
    size_t peak = before;
    ASSERT_FALSE(socket->SendGet("/"));
    std::optional<std::string> body;
    uint32_t length = 0;
    // Any unsent request bytes go first; only then is the response processed. The body is set once
    // it is complete.
    while (!body) {
        if (socket->PendingSendBytes() != 0) {
            ASSERT_FALSE(socket->SendPending());
        } else {
            ASSERT_FALSE(socket->ProcessResponse(body, length)) << socket->ErrorKind();
        }
        peak = std::max(peak, HeapInUse());
    }
    // The body and the half it grew from, and a receive buffer: not its bytes on the wire, nor
    // a record for each chunk.
    EXPECT_LT(peak - before, 2 * kBody + 2 * CClientSocket::kMaxReceiveSize)
        << "peak " << peak - before << " bytes for a body of " << kBody;
    ASSERT_EQ(body->size(), kBody);
    // Every byte is 'z', so no chunk-size line or CRLF was taken into the body.
    EXPECT_EQ(std::count(body->begin(), body->end(), 'z'), ptrdiff_t(kBody));
}

TEST(HttpHostile, StalledAndEndlessPeersEndInTheirLimits) {
    // A trickle: one byte now and then, never finishing within the limit.
    LoopbackServer trickle([&](int socket, const std::string&) {
        // The 41-byte head and 1000-byte body go out one byte every 5 ms, taking over 5 seconds,
        // while the limit is 100 ms. Each byte arrives well inside the limit, so only a limit on
        // the whole request, not on each wait, can end it.
        const std::string text = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
        for (size_t i = 0; !trickle.Stopping(); ++i) {
            if (!LoopbackServer::Write(socket, std::string(1, i < text.size() ? text[i] : 'x'))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    });
    Result result = Fetch(trickle.Url("/"), nullptr, "", 100);
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorKind, CClientSocket::ERROR_TIME_LIMIT);

    // Headers without end.
    LoopbackServer endless([&](int socket, const std::string&) {
        // Each padding header is about 1009 bytes and they never end, so only a cap on header size
        // stops the read.
        LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\n");
        while (!endless.Stopping() &&
               LoopbackServer::Write(socket, "X-Pad: " + std::string(1000, 'p') + "\r\n")) {
        }
        return false;
    });
    result = Fetch(endless.Url("/"));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorKind, CHttpSocket::ERROR_HEADERS_TOO_LONG);

    // A redirect to itself.
    LoopbackServer loop([&](int socket, const std::string&) {
        // Every answer, including the one for /again, redirects back to /again on the same server.
        LoopbackServer::Write(socket, "HTTP/1.1 302 Found\r\nLocation: " + loop.Url("/again") +
                                          "\r\nContent-Length: 0\r\n\r\n");
        return false;
    });
    result = Fetch(loop.Url("/"));
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorKind, CHttpSocket::ERROR_TOO_MANY_REDIRECTS);
    // The first request plus kMaxRedirects followed redirects reach the peer; the next redirect is
    // refused without being sent.
    EXPECT_EQ(loop.Requests().size(), size_t(CHttpSocket::kMaxRedirects + 1));
}

TEST(HttpRequests, CarryHostWithPortAndRefuseLineBreaks) {
    LoopbackServer server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    HttpSocketPtr socket = MakeHttpSocket("127.0.0.1", server.Port());
    socket->SetRequestHeaders({{"B-Name", "two"}, {"A-Name", "one"}});
    std::optional<std::string> body;
    const std::string form = "k=v";
    ASSERT_FALSE(socket->Post("path?q", form, body));
    ASSERT_EQ(server.Requests().size(), 1u);
    // A leading slash is added to "path?q", and Host carries the port. The fixed headers come
    // first, then the caller's headers sorted by name, not in the order they were set.
    EXPECT_EQ(server.Requests()[0],
              "POST /path?q HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.Port()) +
                  "\r\nUser-Agent: CHttpSocket/1.0 (Windows) Orvante Framework\r\nConnection: Keep-Alive\r\n"
                  "Cache-Control: no-cache\r\nContent-Length: 3\r\nA-Name: one\r\nB-Name: two\r\n\r\nk=v");

    // A CRLF in a value, a line feed in a name, and an empty name are each refused before sending.
    // SendGet returns true to report this.
    for (const auto& headers : std::vector<std::map<std::string, std::string>>{
             {{"X", "a\r\nInjected: 1"}}, {{"X\n", "a"}}, {{"", "a"}}}) {
        HttpSocketPtr refused = MakeHttpSocket("127.0.0.1", server.Port());
        refused->SetRequestHeaders(headers);
        EXPECT_TRUE(refused->SendGet("/"));
        EXPECT_EQ(refused->ErrorKind(), CHttpSocket::ERROR_REQUEST_TEXT);
    }
    HttpSocketPtr target = MakeHttpSocket("127.0.0.1", server.Port());
    // A CRLF in the target is refused as well. The count is still 1, so neither this socket nor
    // the refused ones above sent anything.
    EXPECT_TRUE(target->SendGet("/a\r\nX: y"));
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(HttpRequests, OnlyHttpUrlsAreFetched) {
    LoopbackServer server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    const std::string address = "127.0.0.1:" + std::to_string(server.Port()) + "/";
    struct Case {
        const char* scheme;
        bool fetched;
    };
    // A URL without a scheme names a host and goes out as HTTP.
    const Case cases[] = {
        {"http://", true},   {"HTTP://", true}, {"", true},
        {"https://", false}, {"ftp://", false}, {"file://", false},
    };
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scheme);
        const Result result = Fetch(c.scheme + address);
        EXPECT_EQ(result.failed, !c.fetched);
        if (c.fetched) {
            ++requests;
            EXPECT_EQ(result.body.value_or(""), "ok");
        } else {
            EXPECT_EQ(result.errorKind, CHttpSocket::ERROR_REQUEST_TEXT);
        }
        EXPECT_EQ(server.Requests().size(), requests);
    }

    // A redirect to another scheme is refused too, and the log says which scheme it was: as a
    // warning, since the server sent it there, not the script.
    std::vector<std::string> logged;
    // The sink captures log lines and checks that each one is a warning.
    SetLogSink([&](LogLevel level, const std::string& text) {
        EXPECT_EQ(level, LOG_WARNING) << text;
        logged.push_back(text);
    });
    LoopbackServer redirect(
        Answer("HTTP/1.1 302 Found\r\nLocation: https://" + address + "\r\nContent-Length: 0\r\n\r\n"));
    const Result result = Fetch(redirect.Url("/"));
    // The sink is reset before the checks, so later logging cannot reach the captured vector or
    // this test's assertions.
    SetLogSink({});
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.errorKind, CHttpSocket::ERROR_REQUEST_TEXT);
    // The redirect target received no request.
    EXPECT_EQ(server.Requests().size(), requests);
    ASSERT_EQ(logged.size(), 1u);
    // The logged line names the refused scheme inside 「」.
    EXPECT_NE(logged[0].find("「https」"), std::string::npos) << logged[0];
}

TEST(HttpRequests, PolledModeTakesOneStepPerCall) {
    LoopbackServer server([&](int socket, const std::string&) {
        // The peer sends the head and two body bytes, pauses 600 ms, then sends the last three
        // bytes.
        LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhe");
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        LoopbackServer::Write(socket, "llo");
        return false;
    });
    HttpSocketPtr socket = MakeHttpSocket("127.0.0.1", server.Port());
    socket->SetNonBlocking();
    ASSERT_FALSE(socket->SendGet("/"));
    std::optional<std::string> body;
    uint32_t length = 0;
    int steps = 0;
    const uint64_t start = GetTimeMs();
    // The cap of 10000 steps, each at least 1 ms, keeps a socket that never completes from looping
    // forever.
    while (!body && steps < 10000) {
        ++steps;
        const uint64_t before = GetTimeMs();
        if (socket->PendingSendBytes() != 0) {
            ASSERT_FALSE(socket->SendPending());
        } else {
            ASSERT_FALSE(socket->ProcessResponse(body, length)) << socket->ErrorKind();
        }
        // No step waits for the peer, which pauses 600 ms; a step that did would take most of
        // that, while a loaded machine or the sanitizers may still stretch a step a good way.
        EXPECT_LT(GetTimeMs() - before, 400u);
        // The short sleep between steps keeps the loop from spinning while the peer pauses.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, "hello");
    // More than five steps and at least 600 ms in all show that the body was gathered across the
    // pause by many short steps, not one blocking read.
    EXPECT_GT(steps, 5);
    EXPECT_GE(GetTimeMs() - start, 600u);
}

} // namespace

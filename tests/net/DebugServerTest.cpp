#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackClient.h"
#include "ServerFakeNetwork.h"
#include "net/DebugServer.h"
#include "platform/posix/PosixListenSocket.h"

namespace {

// The engine's answers, kept in maps; Lua is a table of chunks and the functions they define.
class CFakeTarget : public IDebugTarget {
public:
    std::map<std::string, std::string> variables;
    std::map<std::string, std::string> files;     // name -> bytes
    std::map<std::string, std::string> realPaths; // name -> real path (on the disk)
    std::vector<ScriptPosition> positions;
    MemoryUse memory;
    std::vector<std::string> calls;
    std::string result;

    CharsetKind Charset() const override { return UTF_8; }
    std::map<std::string, std::string> Variables() override { return variables; }
    bool FindVariable(const std::string& name, std::string& value) override {
        const auto it = variables.find(name);
        if (it == variables.end()) return true;
        value = it->second;
        return false;
    }
    std::vector<ScriptPosition> ScriptPositions() override { return positions; }
    MemoryUse Memory() override { return memory; }
    void SaveFontCache() override { calls.push_back("font cache"); }
    bool RealPath(const std::string& path, std::string& real) override {
        const auto it = realPaths.find(path);
        if (it == realPaths.end()) return true;
        real = it->second;
        return false;
    }
    bool ReadDocument(const std::string& path, std::string& bytes) override {
        calls.push_back("read " + path);
        const auto it = files.find(path);
        if (it == files.end()) return true;
        bytes = it->second;
        return false;
    }
    bool RunLua(const std::string& code) override {
        calls.push_back("run " + code);
        if (code.find("syntax error") != std::string::npos) {
            result = "[string]:1: syntax error";
            return true;
        }
        return false;
    }
    bool CallLua(const std::string& function) override {
        calls.push_back("call " + function);
        result = function == "f" ? "set by f" : "no such function";
        return function != "f";
    }
    void ClearLuaResult() override { result.clear(); }
    std::string LuaResult() override { return result; }
};

struct DebugActor : ::testing::Test {
    CFakeServerNetwork net;
    CFakeTarget target;
    std::string root;

    // Sends one request and returns "status|content type|body" of the reply.
    std::string Ask(const std::string& request) {
        CDebugActor actor(net, 10, "127.0.0.1", target, root, 40123);
        net.Connect();
        EXPECT_FALSE(actor.OnReceive(request.data(), request.size()));
        EXPECT_FALSE(actor.FlushSend());
        const std::string reply = std::exchange(net.At(10).outbox, "");
        const size_t type = reply.find("Content-Type: ");
        const size_t body = reply.find("\r\n\r\n");
        if (type == std::string::npos || body == std::string::npos) return "no reply: " + reply;
        return reply.substr(9, reply.find("\r\n") - 9) + "|" +
               reply.substr(type + 14, reply.find("\r\n", type) - type - 14) + "|" + reply.substr(body + 4);
    }
    std::string Get(const std::string& path) { return Ask("GET " + path + " HTTP/1.1\r\n\r\n"); }
    std::string Post(const std::string& path, const std::string& body, const std::string& headers = "") {
        return Ask("POST " + path + " HTTP/1.1\r\n" + headers +
                   "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }
};

TEST_F(DebugActor, ListsAndFindsVariables) {
    EXPECT_EQ(Get("/var"), "200|text/html|{\n}\n");
    target.variables = {{"b", "line\nback\\slash \"q\""}, {"a", "1"}};
    EXPECT_EQ(Get("/var"), "200|text/html|{\n\t\"a\": \"1\",\n\t\"b\": \"line\\nback\\\\slash \"q\"\"\n}\n");
    EXPECT_EQ(Get("/var/a"), "200|text/html|1");
    EXPECT_EQ(Get("/var/nosuchname"), "200|text/html|undefined");
    // A query keeps the path from naming the route.
    EXPECT_EQ(Get("/var?x"), "404|text/html|404 Not Found");
}

TEST_F(DebugActor, ShowsPositionsAndMemory) {
    target.positions = {{"main.iet", 12}, {"sub.iet", 3}, {"end.iet", -1}};
    EXPECT_EQ(Get("/trace"), "200|text/html|main.iet(12): \nsub.iet(3): \nend.iet(?): \n");
    target.memory.loaded = {{"bg.png", 100}, {"fg.png", 20}};
    target.memory.glyphBytes = 4096;
    EXPECT_EQ(Get("/memory_layer"), "200|text/html|bg.png,100,fg.png,20,120\n0\n4096\n");
}

TEST_F(DebugActor, WritesTheGlyphCacheOnlyForAPostOfItsOwnPagesOrOfNoBrowser) {
    const std::string own = "Host: 127.0.0.1:40123\r\n";
    const std::string empty = "Content-Length: 0\r\n\r\n";
    const struct {
        std::string request;
        const char* reply;
        bool writes;
    } cases[] = {
        // What an <img>, <script> or <link> of any site's page sends: a GET with our Host and no Origin.
        {"GET /font_cache HTTP/1.1\r\n" + own + "\r\n", "405|text/html|405", false},
        {"GET /font_cache HTTP/1.1\r\n\r\n", "405|text/html|405", false},
        {"POST /font_cache HTTP/1.1\r\nOrigin: http://evil.example\r\n" + own + empty, "403|text/html|403",
         false},
        {"POST /font_cache HTTP/1.1\r\nHost: evil.example:40123\r\n" + empty, "403|text/html|403", false},
        {"POST /font_cache HTTP/1.1\r\n" + own + empty, "200|text/html|", true},
        {"POST /font_cache HTTP/1.1\r\nOrigin: http://localhost:40123\r\n" + empty, "200|text/html|", true},
    };
    for (const auto& c : cases) {
        target.calls.clear();
        EXPECT_EQ(Ask(c.request), c.reply) << c.request;
        EXPECT_EQ(target.calls,
                  c.writes ? std::vector<std::string>{"font cache"} : std::vector<std::string>{})
            << c.request;
    }
}

TEST_F(DebugActor, AnswersEveryGetWithoutASideEffect) {
    target.variables = {{"a", "1"}};
    target.files = {{"index.html", "i"}};
    for (const char* path :
         {"/var", "/var/a", "/trace", "/memory_layer", "/font_cache", "/lua/f", "/lua", "/", "/index.html"}) {
        target.calls.clear();
        (void)Get(path);
        // Reading a document is all that a GET may make the engine do.
        for (const std::string& call : target.calls)
            EXPECT_EQ(call.substr(0, 5), "read ") << path;
    }
}

TEST_F(DebugActor, RefusesAnOriginOrHostThatCanBeReadTwoWays) {
    // Whichever of two lines counted, a check of one of them could be steered by the other; and
    // a blank before the colon makes a line that some read as the header and some do not.
    for (const char* headers : {"Origin: http://evil.example\r\nOrigin: http://127.0.0.1:40123\r\n",
                                "Origin: http://127.0.0.1:40123\r\nORIGIN: http://127.0.0.1:40123\r\n",
                                "Host: evil.example:40123\r\nHost: 127.0.0.1:40123\r\n",
                                "host: 127.0.0.1:40123\r\nX: 1\r\nHost: 127.0.0.1:40123\r\n",
                                "Origin : http://evil.example\r\n", "Host\t: evil.example:40123\r\n"}) {
        EXPECT_EQ(Post("/lua/f", "function f() end", headers), "400|text/html|400") << headers;
        EXPECT_EQ(Post("/font_cache", "", headers), "400|text/html|400") << headers;
    }
    EXPECT_TRUE(target.calls.empty());
}

TEST_F(DebugActor, RunsPostedLuaAndCallsTheNamedFunction) {
    EXPECT_EQ(Post("/lua/f", "function f() end"), "200|text/html|set by f");
    EXPECT_EQ(Post("/lua/g", "x = 1"), "200|text/html|no such function");
    EXPECT_EQ(Post("/lua/f", "syntax error"), "200|text/html|[string]:1: syntax error");
    EXPECT_EQ(Post("/lua", "y = 2"), "200|text/html|");
    EXPECT_EQ(Post("/other", "z = 3"), "200|text/html|");
    EXPECT_EQ(target.calls, (std::vector<std::string>{"run function f() end", "call f", "run x = 1", "call g",
                                                      "run syntax error", "run y = 2"}));
}

TEST_F(DebugActor, RefusesRequestsFromOtherSitesAndNames) {
    const struct {
        const char* headers;
        bool refused;
    } cases[] = {
        {"Origin: http://127.0.0.1:40123\r\n", false},
        {"Origin: http://localhost:40123\r\n", false},
        {"Host: [::1]:40123\r\n", false},
        {"Origin: http://evil.example\r\n", true},
        {"Origin: null\r\n", true},
        {"Origin: http://127.0.0.1:40124\r\n", true},
        {"Origin: https://127.0.0.1:40123\r\n", true},
        {"Host: evil.example:40123\r\n", true},
        {"Host: 127.0.0.1\r\n", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Post("/lua/f", "function f() end", c.headers),
                  c.refused ? "403|text/html|403" : "200|text/html|set by f")
            << c.headers;
        EXPECT_EQ(Ask(std::string("GET /var HTTP/1.1\r\n") + c.headers + "\r\n").substr(0, 3),
                  c.refused ? "403" : "200")
            << c.headers;
    }
    EXPECT_EQ(std::count(target.calls.begin(), target.calls.end(), "call f"), 3);
}

TEST_F(DebugActor, ServesDocumentsOfTheRootOnly) {
    target.files = {
        {"index.html", "<p>home</p>"}, {"a b.PNG", "png!"}, {"css/s.css", "p{}"}, {"docs/x.jpeg", "j"}};
    EXPECT_EQ(Get("/"), "200|text/html|<p>home</p>");
    EXPECT_EQ(Get("/a%20b.PNG"), "200|image/png|png!");
    EXPECT_EQ(Get("/css/s.css"), "200|text/css|p{}");
    EXPECT_EQ(Get("/missing.html"), "404|text/html|404 Not Found");
    for (const char* path : {"/../secret", "/css/../../x", "/%2e%2e/x", "//etc/passwd", "/a/%2F/etc",
                             "/a%5c..%5cb", "/:alias/x", "/a%00b"})
        EXPECT_EQ(Get(path), "404|text/html|404 Not Found") << path;
    // Only the allowed names reached the files.
    EXPECT_EQ(target.calls, (std::vector<std::string>{"read index.html", "read a b.PNG", "read css/s.css",
                                                      "read missing.html"}));
    root = "docs";
    EXPECT_EQ(Get("/x.jpeg"), "200|image/jpeg|j");
}

TEST_F(DebugActor, RefusesFilesThatLinkOutOfTheRoot) {
    target.files = {{"in.html", "in"}, {"out.html", "out"}, {"pack.html", "packed"}};
    target.realPaths = {{".", "/games/g"}, {"in.html", "/games/g/in.html"}, {"out.html", "/etc/passwd"}};
    EXPECT_EQ(Get("/in.html"), "200|text/html|in");
    EXPECT_EQ(Get("/out.html"), "404|text/html|404 Not Found");
    // Not on the disk: it comes from the game's packs, which lie inside the game.
    EXPECT_EQ(Get("/pack.html"), "200|text/html|packed");
    target.realPaths["in.html"] = "/games/gx/in.html";
    EXPECT_EQ(Get("/in.html"), "404|text/html|404 Not Found");
}

// The debug server on the system's sockets at 127.0.0.1, on a clock of the test's own.
struct DebugServerOnLoopback : ::testing::Test {
    CFakeTarget target;
    uint16_t port = FreeLoopbackPort();
    CServerSocket server{std::make_shared<CPosixListenSocket>(),
                         std::make_shared<CDebugActorFactory>(target, "", port), port};
    uint64_t now = 1000;

    void SetUp() override {
        (void)server.Update(now);
        ASSERT_TRUE(server.IsListening());
    }
    // Frames of `stepMs` each until `done` holds; false when `frames` of them did not do.
    bool RunUntil(const std::function<bool()>& done, int frames = 2000, uint64_t stepMs = 1) {
        for (int i = 0; i < frames; ++i) {
            if (done()) return true;
            (void)server.Update(now);
            now += stepMs;
            // The kernel's loopback hands the bytes over between the two ends.
            usleep(100);
        }
        return done();
    }
    std::string Host() const { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }
};

TEST_F(DebugServerOnLoopback, ClosesTheConnectionOnceItsAnswerIsSent) {
    target.variables = {{"a", "42"}};
    CLoopbackClient client(port);
    ASSERT_TRUE(client.Send("GET /var/a HTTP/1.1\r\n" + Host() + "\r\n"));
    // Two seconds of the server's clock: far less than the idle limit.
    EXPECT_TRUE(RunUntil([&] {
        client.Read();
        return client.closed;
    })) << client.received;
    EXPECT_EQ(client.received.substr(0, 12), "HTTP/1.1 200");
    EXPECT_NE(client.received.find("\r\nConnection: close\r\n"), std::string::npos);
    EXPECT_EQ(client.received.substr(client.received.size() - 6), "\r\n\r\n42");
    EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST_F(DebugServerOnLoopback, AnswersAPostOfTheLargestBodyThatComesAtASaneSpeed) {
    // A chunk as large as a post may be.
    const std::string code = "function f() end --" + std::string((4 << 20) - 19, 'x');
    const std::string request = "POST /lua/f HTTP/1.1\r\n" + Host() +
                                "Content-Length: " + std::to_string(code.size()) + "\r\n\r\n" + code;
    const struct {
        const char* name;
        size_t bytesPerFrame;
        uint64_t frameMs;
        bool answered;
        int maxFrames;
    } cases[] = {
        // Within a second of frames at 60 a second.
        {"at once", request.size(), 16, true, 60},
        // 8 KiB a frame at 60 a second: about 500 KiB a second, eight seconds in all.
        {"at a modest speed", 8192, 16, true, 600},
        // 64 bytes a tenth of a second: a body that would take nearly two hours is dropped in
        // less than half a minute.
        {"in a trickle", 64, 100, false, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        target.calls.clear();
        CLoopbackClient client(port);
        size_t sent = 0;
        int frames = 0;
        (void)RunUntil(
            [&] {
                ++frames;
                sent = client.SendSome(request, sent, c.bytesPerFrame);
                client.Read();
                return client.closed;
            },
            4000, c.frameMs);
        EXPECT_TRUE(client.closed);
        EXPECT_LE(frames, c.maxFrames);
        EXPECT_EQ(client.received.substr(0, 12), c.answered ? "HTTP/1.1 200" : "");
        // Compared without printing: a failure would hold megabytes.
        EXPECT_TRUE(target.calls == (c.answered ? std::vector<std::string>{"run " + code, "call f"}
                                                : std::vector<std::string>{}));
    }
}

TEST_F(DebugServerOnLoopback, ClosesConnectionsWhoseRequestTricklesIn) {
    target.variables = {{"a", "42"}};
    // Every slot taken by a request head that comes a line a second: each line is traffic, so the
    // idle limit alone would never end them.
    std::vector<std::unique_ptr<CLoopbackClient>> slow;
    for (int i = 0; i < 32; ++i) {
        slow.push_back(std::make_unique<CLoopbackClient>(port));
        ASSERT_TRUE(slow.back()->Send("GET /var/a HTTP/1.1\r\n"));
    }
    ASSERT_TRUE(RunUntil([&] { return server.ConnectionCount() == 32; }));
    const uint64_t start = now;
    const auto trickle = [&](uint64_t until) {
        while (now < until) {
            for (auto& client : slow)
                (void)client->Send("X-Slow: 1\r\n");
            (void)RunUntil([] { return false; }, 10, 100);
        }
        for (auto& client : slow)
            client->Read();
    };
    const auto count = [&](const std::function<bool(const CLoopbackClient&)>& test) {
        return std::count_if(slow.begin(), slow.end(), [&](const auto& client) { return test(*client); });
    };
    // A head may take a few seconds to come whole.
    trickle(start + 4000);
    EXPECT_EQ(server.ConnectionCount(), 32u);
    EXPECT_EQ(count([](const CLoopbackClient& client) { return client.closed; }), 0);
    trickle(start + 6000);
    EXPECT_EQ(server.ConnectionCount(), 0u);
    EXPECT_EQ(count([](const CLoopbackClient& client) { return client.closed; }), 32);
    EXPECT_EQ(count([](const CLoopbackClient& client) { return !client.received.empty(); }), 0);
    // The slots are free again for a request that comes whole.
    CLoopbackClient client(port);
    ASSERT_TRUE(client.Send("GET /var/a HTTP/1.1\r\n" + Host() + "\r\n"));
    EXPECT_TRUE(RunUntil([&] {
        client.Read();
        return client.closed;
    }));
    EXPECT_EQ(client.received.substr(0, 12), "HTTP/1.1 200");
}

} // namespace

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ServerFakeNetwork.h"
#include "net/DebugServer.h"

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
    EXPECT_EQ(Get("/font_cache"), "200|text/html|");
    EXPECT_EQ(target.calls, (std::vector<std::string>{"font cache"}));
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

} // namespace

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CharsetKind.h"
#include "net/HttpServer.h"

// The debug HTTP server: a browser or a tool on this machine reads the script variables, the
// script positions and the memory in use, makes the engine write its glyph cache, fetches files
// of a document folder and posts Lua code to run in the engine.
//
//   GET /var, /var/name, /trace, /memory_layer, any other path: a document;
//   POST /font_cache: the glyph cache is written ("405" to a GET);
//   POST /lua/name: the body runs as Lua, then the function `name` is called.
//
// It is a development tool and guards itself as one: the server listens on loopback only
// (net/PolledServer.h); requests that carry an Origin or Host other than the server's own
// (a page of another site, a name rebound to this machine) are refused with "403"; a GET
// changes nothing, since any page can make a browser send one without an Origin; documents
// never come from outside the document folder ("..", absolute names, aliases, links out).
// Every answer says "Connection: close", and the connection ends once it is sent.
//
// Threading: inside CServerSocket::Update, which the engine calls between frames' tags.

// What the debug server asks of the engine. The server is its user and owns it; the engine
// implements it, tests implement it with a fake.
class IDebugTarget {
public:
    struct ScriptPosition {
        std::string file;
        // The stored line of the block at the position; -1 when the index is past the file.
        int32_t line = -1;
    };
    struct MemoryUse {
        std::vector<std::pair<std::string, uint64_t>> loaded;
        std::vector<std::pair<std::string, uint64_t>> cached;
        uint64_t glyphBytes = 0;
    };

    virtual ~IDebugTarget() = default;
    virtual CharsetKind Charset() const = 0;
    virtual std::map<std::string, std::string> Variables() = 0;
    // True when there is no variable `name`.
    [[nodiscard]] virtual bool FindVariable(const std::string& name, std::string& value) = 0;
    // The caret's position, then the call stack's from the most recent call to the oldest.
    virtual std::vector<ScriptPosition> ScriptPositions() = 0;
    virtual MemoryUse Memory() = 0;
    // Writes the glyph cache into "_font_cache/" of the game folder.
    virtual void SaveFontCache() = 0;
    // The file's real path with every link resolved, when it is a file or folder on the disk;
    // true otherwise.
    [[nodiscard]] virtual bool RealPath(const std::string& path, std::string& real) = 0;
    // A whole file, through the game's files and packs. True when it cannot be read.
    [[nodiscard]] virtual bool ReadDocument(const std::string& path, std::string& bytes) = 0;
    // Lua: a chunk run, a function call (true on failure), and the result text that both leave.
    [[nodiscard]] virtual bool RunLua(const std::string& code) = 0;
    [[nodiscard]] virtual bool CallLua(const std::string& function) = 0;
    virtual void ClearLuaResult() = 0;
    virtual std::string LuaResult() = 0;
};

class CDebugActor : public CHttpActor {
public:
    CDebugActor(IServerNetwork& network, IServerNetwork::Handle socket, std::string peerAddress,
                IDebugTarget& target, std::string documentRoot, uint16_t port);

protected:
    void OnGet(const std::string& path) override;
    void OnPost(const std::string& path, const std::string& body) override;

private:
    // True (and a "403" sent) when the request comes from a page or name that is not ours.
    [[nodiscard]] bool RefuseForeign();
    void Reply(const std::string& body) { SendStatus("200", body, false); }
    void ServeDocument(const std::string& path);
    // The document's name under the root; true when the path may not be served.
    [[nodiscard]] bool DocumentName(const std::string& path, std::string& name);

    IDebugTarget& target;
    std::string documentRoot;
    uint16_t port;
};

class CDebugActorFactory : public CActorFactory {
public:
    CDebugActorFactory(IDebugTarget& target, std::string documentRoot, uint16_t port)
        : target(target), documentRoot(std::move(documentRoot)), port(port) {}
    std::unique_ptr<CActor> Create(IServerNetwork& network, IServerNetwork::Handle socket,
                                   const std::string& peerAddress) override;

private:
    IDebugTarget& target;
    std::string documentRoot;
    uint16_t port;
};

// The body of GET /var: every variable, ordered by name, as a JSON-like object; backslashes
// doubled and line feeds written as "\n" (characters of `kind` kept whole).
std::string FormatVariables(const std::map<std::string, std::string>& variables, CharsetKind kind);

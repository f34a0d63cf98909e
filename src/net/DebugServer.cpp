#include "net/DebugServer.h"

#include "core/TextHelpers.h"
#include "core/UrlEncoding.h"

namespace {

std::vector<std::string> Segments(const std::string& path) {
    std::vector<std::string> segments;
    const std::string rest = path.empty() ? path : path.substr(1);
    size_t at = 0;
    while (true) {
        const size_t slash = rest.find('/', at);
        segments.push_back(rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return segments;
}

std::string Extension(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

std::string WithoutScheme(const std::string& origin) {
    constexpr std::string_view kScheme = "http://";
    return origin.compare(0, kScheme.size(), kScheme) == 0 ? origin.substr(kScheme.size()) : "";
}

} // namespace

std::string FormatVariables(const std::map<std::string, std::string>& variables, CharsetKind kind) {
    std::string body = "{";
    bool first = true;
    for (const auto& [name, value] : variables) {
        if (!first) body += ",";
        first = false;
        const std::string escaped = ReplaceAll(ReplaceAll(value, "\\", "\\\\", kind), "\n", "\\n", kind);
        body += "\n\t\"" + name + "\": \"" + escaped + "\"";
    }
    return body + "\n}\n";
}

CDebugActor::CDebugActor(IServerNetwork& network, IServerNetwork::Handle socket, std::string peerAddress,
                         IDebugTarget& target, std::string documentRoot, uint16_t port)
    : CHttpActor(network, socket, std::move(peerAddress)), target(target),
      documentRoot(std::move(documentRoot)), port(port) {}

// A browser names the page of every POST in Origin, so a POST without one comes from a tool
// (curl, a debugger), not from a page; a page's GET may come without.
bool CDebugActor::RefuseForeign() {
    const std::string suffix = ":" + std::to_string(port);
    const auto own = [&](const std::string& host) {
        return host == "127.0.0.1" + suffix || host == "localhost" + suffix || host == "[::1]" + suffix;
    };
    const HttpRequest& request = Request();
    // A browser names the page that sends a request in Origin; a page of another site must not
    // run code here, nor read what the engine holds.
    if (request.HasHeader("origin") && !own(WithoutScheme(request.Header("origin")))) {
        Refuse("403");
        return true;
    }
    // A name of another site rebound to this machine's address still carries its own Host.
    if (request.HasHeader("host") && !own(request.Header("host"))) {
        Refuse("403");
        return true;
    }
    return false;
}

void CDebugActor::OnGet(const std::string& path) {
    if (RefuseForeign()) return;
    const std::vector<std::string> segments = Segments(path);
    const std::string& route = segments[0];
    if (route == "var" && segments.size() == 1)
        return Reply(FormatVariables(target.Variables(), target.Charset()));
    if (route == "var") {
        std::string value;
        return Reply(target.FindVariable(segments[1], value) ? "undefined" : value);
    }
    if (route == "trace") {
        std::string body;
        for (const IDebugTarget::ScriptPosition& position : target.ScriptPositions())
            body += position.file + "(" + (position.line < 0 ? "?" : std::to_string(position.line)) + "): \n";
        return Reply(body);
    }
    if (route == "memory_layer") {
        std::string body;
        const IDebugTarget::MemoryUse use = target.Memory();
        for (const auto* list : {&use.loaded, &use.cached}) {
            uint64_t total = 0;
            for (const auto& [name, bytes] : *list) {
                body += name + "," + std::to_string(bytes) + ",";
                total += bytes;
            }
            body += std::to_string(total) + "\n";
        }
        return Reply(body + std::to_string(use.glyphBytes) + "\n");
    }
    // Any page may make a browser GET a URL (an image, a style sheet), with no Origin to tell
    // whose page it is: what changes anything is POST only.
    if (route == "font_cache" && segments.size() == 1)
        return SendResponse("405", "405", false, {{"Allow", "POST"}});
    ServeDocument(path);
}

bool CDebugActor::DocumentName(const std::string& path, std::string& name) {
    std::string decoded = UrlDecode(path);
    if (decoded.empty()) decoded = "/index.html";
    if (decoded.back() == '/') decoded += "index.html";
    if (decoded[0] != '/') return true;
    // Only plain names below the root: no way up, no empty segment (which would make the name
    // absolute), no other separator or alias, no byte that ends a system name early.
    if (decoded.find('\\') != std::string::npos || decoded.find('\0') != std::string::npos) return true;
    const std::vector<std::string> segments = Segments(decoded);
    for (const std::string& segment : segments)
        if (segment.empty() || segment == "..") return true;
    if (documentRoot.empty()) {
        if (segments[0][0] == ':') return true;
        name = decoded.substr(1);
    } else {
        name = documentRoot + decoded;
    }
    // A link inside the folder may point anywhere: what is on the disk must really lie inside.
    std::string real;
    if (target.RealPath(name, real)) return false;
    std::string root;
    if (target.RealPath(documentRoot.empty() ? "." : documentRoot, root)) return true;
    if (root.empty() || root.back() != '/') root += '/';
    return real.compare(0, root.size(), root) != 0;
}

void CDebugActor::ServeDocument(const std::string& path) {
    std::string name;
    std::string bytes;
    if (DocumentName(path, name) || target.ReadDocument(name, bytes))
        return SendStatus("404", "404 Not Found", false);
    const std::string extension = Extension(name);
    std::map<std::string, std::string> headers;
    if (extension == "css") headers["Content-Type"] = "text/css";
    if (extension == "jpg" || extension == "jpeg") headers["Content-Type"] = "image/jpeg";
    if (extension == "png") headers["Content-Type"] = "image/png";
    SendResponse("200", bytes, false, headers);
}

void CDebugActor::OnPost(const std::string& path, const std::string& body) {
    if (RefuseForeign()) return;
    const std::vector<std::string> segments = Segments(path);
    if (segments[0] == "font_cache" && segments.size() == 1) {
        target.SaveFontCache();
        return Reply("");
    }
    if (segments[0] != "lua") return Reply("");
    target.ClearLuaResult();
    if (!target.RunLua(body) && segments.size() >= 2) {
        target.ClearLuaResult();
        (void)target.CallLua(segments[1]);
    }
    Reply(target.LuaResult());
}

std::unique_ptr<CActor> CDebugActorFactory::Create(IServerNetwork& network, IServerNetwork::Handle socket,
                                                   const std::string& peerAddress) {
    return std::make_unique<CDebugActor>(network, socket, peerAddress, target, documentRoot, port);
}

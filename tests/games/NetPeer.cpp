// The web server of the network game: runs a program (the engine on a game folder) while it
// answers on 127.0.0.1 at a free port, and ends with the program's exit status. Before the
// program starts, "server.iet" in the game folder sets the variable "server" to the address.
//
//   orvante_netpeer <game folder> <program> [arguments...]
//
// Pages: /hello (sized), /chunked, /redirect (to /hello), /missing (404), /script (a script to
// download), POST /echo (the form back; multipart parts summed up as name=value and
// name[filename]=bytes), /sync (the save synchronisation) and /sync-state (what it stored).
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/Serializer.h"
#include "net/LoopbackServer.h"
#include "net/SyncPeer.h"
#include "save/SaveFile.h"

extern char** environ;

namespace {

bool Reply(int socket, const std::string& status, const std::string& body, const std::string& extra = "") {
    LoopbackServer::Write(socket, "HTTP/1.1 " + status + "\r\n" + extra +
                                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return false;
}

std::string SumUpMultipart(const std::string& request) {
    const size_t type = request.find("boundary=");
    const std::string delimiter = "--" + request.substr(type + 9, request.find("\r\n", type) - type - 9);
    const std::string body = request.substr(request.find("\r\n\r\n") + 4);
    std::string out;
    for (size_t at = body.find(delimiter); at != std::string::npos;) {
        const size_t start = at + delimiter.size() + 2;
        const size_t next = body.find(delimiter, start);
        if (next == std::string::npos) break;
        const std::string part = body.substr(start, next - start - 2);
        const std::string header = part.substr(0, part.find("\r\n\r\n"));
        const size_t name = header.find("name=\"") + 6;
        std::string field = header.substr(name, header.find('"', name) - name);
        const size_t file = header.find("filename=\"");
        if (file != std::string::npos)
            field += "[" + header.substr(file + 10, header.find('"', file + 10) - file - 10) + "]";
        out += (out.empty() ? "" : "; ") + field + "=" + part.substr(part.find("\r\n\r\n") + 4);
        at = next;
    }
    return out;
}

// The server's copy: a save file as the engine writes one, since the engine takes nothing less.
std::string ServerSave() {
    CSerializer archive;
    archive.WriteString("a save from the server", 1);
    std::vector<uint8_t> bytes;
    std::string error;
    if (save_file::Encode(*archive.Finish(), save_file::kGameState, bytes, error)) {
        std::fprintf(stderr, "orvante_netpeer: %s\n", error.c_str());
        std::exit(2);
    }
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvante_netpeer <game folder> <program> [arguments...]\n");
        return 2;
    }
    SyncPeer sync;
    sync.time = 100;
    sync.copy = ServerSave();
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int socket, const std::string& request) {
        const std::string line = request.substr(0, request.find("\r\n"));
        const std::string path = line.substr(
            line.find(' ') + 1, line.find_first_of(" ?", line.find(' ') + 1) - line.find(' ') - 1);
        if (path == "/hello") return Reply(socket, "200 OK", "hello from the peer");
        if (path == "/chunked") {
            LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                          "9\r\nchunk one\r\nB;x=y\r\n, chunk two\r\n0\r\n\r\n");
            return false;
        }
        if (path == "/redirect")
            return Reply(socket, "302 Found", "", "Location: " + self->Url("/hello") + "\r\n");
        if (path == "/script")
            return Reply(socket, "200 OK", "[debugprint data=\"the downloaded script runs\"]\n[return]\n");
        if (path == "/echo") {
            const bool multipart = request.find("Content-Type: multipart/form-data") != std::string::npos;
            return Reply(socket, "200 OK",
                         multipart ? SumUpMultipart(request) : request.substr(request.find("\r\n\r\n") + 4));
        }
        if (path == "/sync") {
            (void)sync.Handle(socket, request);
            return false;
        }
        if (path == "/sync-state")
            return Reply(socket, "200 OK",
                         sync.uploaded["file:filename"] + " " + std::to_string(sync.copy.size()) +
                             " bytes, " + (sync.time > 100 ? "newer" : "not newer"));
        return Reply(socket, "404 Not Found", "not here");
    });
    self = &server;
    std::ofstream(std::string(argv[1]) + "/server.iet")
        << "[var name=server data=\"" << server.Url("") << "\"]\n[return]\n";

    pid_t child = 0;
    if (posix_spawn(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
        std::perror(argv[2]);
        return 2;
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

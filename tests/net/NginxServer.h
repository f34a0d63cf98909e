#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "support/TempDir.h"

extern char** environ;

// Debian's nginx serving a folder on 127.0.0.1 at a free port, with its own prefix, config
// and logs in a temporary folder (no root needed, nothing of the system's nginx touched). The
// program is the one unpacked into the deps cache (ORVANTE_NGINX, tests/CMakeLists.txt): an
// installed nginx would be a web server on port 80 of the machine. The test adds its
// locations; the server stops with the object.
class NginxServer {
public:
    static constexpr const char* kProgram = ORVANTE_NGINX;

    // `locations`: nginx directives inside the server block.
    explicit NginxServer(const std::string& locations) {
        port = FreePort();
        std::filesystem::create_directories(dir.Path() / "www");
        std::filesystem::create_directories(dir.Path() / "logs");
        const std::string prefix = dir.Path().string();
        dir.WriteFile("nginx.conf",
                      "daemon off;\nmaster_process off;\npid " + prefix + "/nginx.pid;\nerror_log " + prefix +
                          "/logs/error.log;\nevents {}\nhttp {\n  access_log off;\n  client_body_temp_path " +
                          prefix + "/body;\n  proxy_temp_path " + prefix + "/proxy;\n  fastcgi_temp_path " +
                          prefix + "/fcgi;\n  uwsgi_temp_path " + prefix + "/uwsgi;\n  scgi_temp_path " +
                          prefix + "/scgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                          ";\n    root " + prefix + "/www;\n" + locations + "\n  }\n}\n");
        const std::string conf = dir / "nginx.conf";
        const std::string errorLog = dir / "logs/error.log";
        const char* argv[] = {kProgram,     "-p", prefix.c_str(),   "-c",
                              conf.c_str(), "-e", errorLog.c_str(), nullptr};
        if (posix_spawn(&pid, kProgram, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
        for (int i = 0; i < 500 && pid > 0 && !Accepts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~NginxServer() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
    }

    bool Running() { return pid > 0 && Accepts(); }
    uint16_t Port() const { return port; }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Writes a file to serve.
    void Serve(const std::string& path, const std::string& bytes) const {
        dir.WriteFile("www/" + path, bytes);
    }
    std::string ErrorLog() const { return dir.ReadFile("logs/error.log"); }

private:
    static uint16_t FreePort() {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        close(probe);
        return ntohs(address.sin_port);
    }
    bool Accepts() const {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const bool ok = connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        return ok;
    }

    TempDir dir;
    uint16_t port = 0;
    pid_t pid = -1;
};

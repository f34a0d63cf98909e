#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CEngineDebugTarget;
class COrvante;
class CProcessCommunication;
class CServerSocket;
class IDebuggerChannelOpener;
class IServerNetwork;

// The engine's development aids that talk to other programs: the debug HTTP server that the
// "debug" tag starts, and the link to an external debugger that debug mode 2 feeds.
//
// Main thread only. Update runs once a frame inside the engine update; posted Lua it runs may
// start a new server, which takes over once the running server's update has returned.
class CDebugging {
public:
    explicit CDebugging(COrvante& engine);
    // Tells a connected debugger that the game ends.
    ~CDebugging();

    // The system's sockets and shared memory; without them the server never listens and the
    // link never connects.
    void SetTransports(std::shared_ptr<IServerNetwork> network,
                       std::shared_ptr<IDebuggerChannelOpener> channels);
    // A server on `port` (loopback only) serving `documentRoot`, replacing the one before.
    void StartServer(uint16_t port, const std::string& documentRoot);
    // The link, made once: a link exists for good.
    void OpenLink();
    // Hands the frame's trace lines to the link in debug mode 2 (and empties them), then lets the
    // link and the server do their work.
    void Update(uint64_t now, int32_t debugMode, std::string& trace);

    CServerSocket* Server() const { return server.get(); }
    CProcessCommunication* Link() const { return link.get(); }

private:
    COrvante& engine;
    std::shared_ptr<IServerNetwork> network;
    std::shared_ptr<IDebuggerChannelOpener> channels;
    // The server's actors answer through the target, so it outlives them.
    std::unique_ptr<CEngineDebugTarget> target;
    std::unique_ptr<CServerSocket> server;
    std::unique_ptr<CServerSocket> nextServer;
    bool updatingServer = false;
    std::unique_ptr<CProcessCommunication> link;
};

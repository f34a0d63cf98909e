/*
 * Drives the engine's debug server and its external debugger link once a frame. If StartServer is
 * called while the running server updates, the new server waits in nextServer, and Update swaps it
 * in once that update has returned. A server is therefore never destroyed from inside its own
 * update.
 */
#include "engine/Debugging.h"

#include "engine/DebugTarget.h"
#include "net/DebugServer.h"
#include "net/DebuggerLink.h"
#include "net/PolledServer.h"

CDebugging::CDebugging(COrvante& engine) : engine(engine) {}

// "EXIT" is sent with its terminating null, 5 bytes in all. The running server is released before
// any successor still waiting.
CDebugging::~CDebugging() {
    // With a message still unanswered this one only queues.
    if (link) (void)link->Send("EXIT", 5);
    server.reset();
    nextServer.reset();
}

void CDebugging::SetTransports(std::shared_ptr<IServerNetwork> serverNetwork,
                               std::shared_ptr<IDebuggerChannelOpener> debuggerChannels) {
    network = std::move(serverNetwork);
    channels = std::move(debuggerChannels);
}

void CDebugging::StartServer(uint16_t port, const std::string& documentRoot) {
    if (!network) return;
    // The target is made once and kept across server restarts, since the actors of every server
    // answer through it.
    if (!target) target = std::make_unique<CEngineDebugTarget>(engine);
    auto started = std::make_unique<CServerSocket>(
        network, std::make_shared<CDebugActorFactory>(*target, documentRoot, port), port);
    (updatingServer ? nextServer : server) = std::move(started);
}

void CDebugging::OpenLink() {
    if (!link) link = std::make_unique<CProcessCommunication>(channels.get());
}

void CDebugging::Update(uint64_t now, int32_t debugMode, std::string& trace) {
    // Only in debug mode 2 with a link: the trace goes out with its terminating null and is then
    // emptied.
    if (debugMode == 2 && link) {
        if (!trace.empty()) {
            (void)link->Send(trace.c_str(), trace.size() + 1);
            trace.clear();
        }
        (void)link->Poll();
    }
    if (server) {
        updatingServer = true;
        (void)server->Update(now);
        updatingServer = false;
        if (nextServer) server = std::move(nextServer);
    }
}

#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "context/EngineContext.h"
#include "net/HttpSocket.h"
#include "script/ScriptBlock.h"
#include "tags/TagFamily.h"

// The engine's one pending script request of "httpget" or "httppost": the tag starts it and
// the status waits; the frame update advances it one step per frame (never waiting for the
// server), then writes the result code and the body (or an error text) into the variables
// the tag names and fires the tag's block as an event. Setting "s.http.cancel" drops it.
//
// Form fields are percent-encoded, and a header whose name or value holds a line break is
// refused (the request fails to start). A request that takes longer than its time limit ends
// as a failed receive.
class COrvanteHttp {
public:
    explicit COrvanteHttp(IEngineContext& engine) : engine(engine) {}
    virtual ~COrvanteHttp() = default;

    // True when a request is pending (the block is ignored). Otherwise false, also when the
    // request failed to start: the result -1 has then been delivered.
    bool SendRequest(const CScriptBlock& block);
    // Writes the result into the request's variables and fires its block.
    void DeliverResult(int32_t code, const std::string& text);
    // The frame's step while the status is the HTTP wait. False when the request goes on
    // (the update ends for this frame); true when something changed.
    bool Update();
    bool IsPending() const { return socket != nullptr; }
    void Drop() { socket.reset(); }

    // Milliseconds a request may take, redirects included.
    void SetTimeLimit(uint64_t milliseconds) { timeLimit = milliseconds; }

private:
    [[nodiscard]] bool BuildPost(std::string& target);

    IEngineContext& engine;
    HttpSocketPtr socket;
    CScriptBlock request;
    uint64_t timeLimit = CHttpSocket::kDefaultTimeLimit;
};

// The network tags: "httpget" and "httppost" start a script request and wait in the HTTP
// status; "unison" keeps a save file in step with a copy on a server, waiting inside the tag
// (within a time limit, and no longer once the game is asked to end) and reporting what went
// wrong; a download replaces the save only when it reads as a whole save file. A URL whose
// scheme is not http is refused with a log line that names the scheme.
class CNetTags {
public:
    explicit CNetTags(IEngineContext& engine) : engine(engine), http(engine) {}

    void AddTags(TagMap& map);

    void TagHttpget(CScriptBlock& block, bool restore);
    void TagUnison(CScriptBlock& block, bool restore);

    COrvanteHttp& Http() { return http; }
    // The whole exchange of "unison" may take this long.
    void SetSyncTimeLimit(uint64_t milliseconds) { syncTimeLimit = milliseconds; }

private:
    IEngineContext& engine;
    COrvanteHttp http;
    uint64_t syncTimeLimit = CHttpSocket::kDefaultTimeLimit;
};

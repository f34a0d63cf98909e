#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/CharsetKind.h"

// Keeps one save file in step with a copy on a web server. The server is asked for the time
// of its copy ("mode=info"); a newer copy is downloaded ("mode=down"), an older one replaced
// by an upload of the local file (a multipart POST with "mode=up"); equal times transfer
// nothing. Synchronous, within a time limit for the whole exchange.
//
// A download replaces the local file (through a temporary file renamed over it) only when the
// server answered 200 with a body that the caller's save check reads as a whole save file of
// the file's kind: an error page, a cut-short or damaged save, or a save of another kind (the
// global data for a slot) leaves the local file as it was. A stop request (the game is asked
// to end) ends the exchange at once, failed, with nothing replaced. The server's URL must be
// http (CUrl::IsPlainHttp). The password travels as the protocol wants it (a query value and
// a form field); it is never written to a log.
struct SyncSaveRequest {
    // The file as the script named it (its last component names it to the server; the upload
    // sends it whole as the part's file name) and where it is on disk.
    std::string file;
    std::string localPath;
    std::string server;
    std::string appname;
    std::string id;
    std::string pass;
    // The engine's charset: paths and the messages of the result are in it.
    CharsetKind charset = UTF_8;
    uint64_t timeLimit = 30000;
    // True when the downloaded bytes are not a whole save file of the kind `file` holds.
    // Without a check no download replaces the local file.
    std::function<bool(const std::string& bytes)> checkSave;
    // Asked while the exchange waits for the server: true once the game is asked to end.
    std::function<bool()> stopRequested;
};

// Result: empty on success, otherwise the message to show (the server's own, or one of the
// exchange's fixed texts).
void SyncSaveWithServer(std::string& result, const SyncSaveRequest& request);

#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "LoopbackServer.h"

// The server side of the save-file synchronisation, for tests: one stored copy with its time,
// a password, and the fields of the last upload. GET "?mode=info" answers "OK,<time>" (or
// what the test set), "?mode=down" the stored copy; a multipart POST with "mode" "up" stores
// the upload and answers "OK". Anything the test sets in the reply fields replaces the answer.
class SyncPeer {
public:
    std::string password = "secret";
    int64_t time = 0;
    std::string copy;
    // When set: the answer to the information request, to the upload, the status of the
    // download.
    std::optional<std::string> infoReply;
    std::optional<std::string> uploadReply;
    std::string downloadStatus = "200 OK";
    // The last upload: field name -> body; "file:filename" holds the file part's attribute.
    std::map<std::string, std::string> uploaded;
    std::string lastQuery;
    int requests = 0;

    // For LoopbackServer.
    bool Handle(int socket, const std::string& request) {
        std::lock_guard lock(mutex);
        ++requests;
        const std::string line = request.substr(0, request.find("\r\n"));
        const size_t question = line.find('?');
        std::string query = question == std::string::npos ? "" : line.substr(question + 1);
        query = query.substr(0, query.find(' '));
        lastQuery = query;
        if (request.rfind("POST ", 0) == 0) {
            ReadUpload(request);
            const std::string body =
                uploadReply ? *uploadReply : (uploaded["pass"] == password ? "OK,stored" : "NG,bad password");
            if (uploaded["pass"] == password && !uploadReply) {
                copy = uploaded["file"];
                time = std::stoll(uploaded["filetime"]);
            }
            return Reply(socket, "200 OK", body);
        }
        const std::string mode = Field(query, "mode");
        if (mode == "info") {
            if (infoReply) return Reply(socket, "200 OK", *infoReply);
            if (Field(query, "pass") != password) return Reply(socket, "200 OK", "NG,bad password");
            return Reply(socket, "200 OK", "OK," + std::to_string(time));
        }
        if (mode == "down") return Reply(socket, downloadStatus, copy);
        return Reply(socket, "404 Not Found", "no such mode");
    }

    static std::string Field(const std::string& query, const std::string& name) {
        const std::string key = name + "=";
        for (size_t at = 0; at < query.size();) {
            const size_t end = std::min(query.find('&', at), query.size());
            if (query.compare(at, key.size(), key) == 0)
                return query.substr(at + key.size(), end - at - key.size());
            at = end + 1;
        }
        return {};
    }

private:
    static bool Reply(int socket, const std::string& status, const std::string& body) {
        LoopbackServer::Write(socket, "HTTP/1.1 " + status + "\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n\r\n" + body);
        // Each request of the exchange comes on a connection of its own.
        return false;
    }

    void ReadUpload(const std::string& request) {
        uploaded.clear();
        const size_t type = request.find("boundary=");
        if (type == std::string::npos) return;
        const std::string delimiter = "--" + request.substr(type + 9, request.find("\r\n", type) - type - 9);
        std::string body = request.substr(request.find("\r\n\r\n") + 4);
        for (size_t at = body.find(delimiter); at != std::string::npos;) {
            const size_t start = at + delimiter.size() + 2;
            const size_t next = body.find(delimiter, start);
            if (next == std::string::npos) break;
            const std::string part = body.substr(start, next - start - 2);
            const size_t blank = part.find("\r\n\r\n");
            const std::string header = part.substr(0, blank);
            const size_t name = header.find("name=\"") + 6;
            const std::string field = header.substr(name, header.find('"', name) - name);
            uploaded[field] = part.substr(blank + 4);
            const size_t fileName = header.find("filename=\"");
            if (fileName != std::string::npos)
                uploaded["file:filename"] =
                    header.substr(fileName + 10, header.find('"', fileName + 10) - fileName - 10);
            at = next;
        }
    }

    std::mutex mutex;
};

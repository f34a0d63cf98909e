#include "net/SyncSave.h"

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/File.h"
#include "core/FileHelpers.h"
#include "core/FileSystem.h"
#include "core/TextEncoding.h"
#include "core/TextHelpers.h"
#include "core/UrlEncoding.h"
#include "net/HttpSocket.h"
#include "net/Multipart.h"
#include "net/Url.h"

namespace {

constexpr const char* kConnectFailed = "サーバへの接続に失敗しました";
constexpr const char* kExchangeFailed = "サーバとの通信中に問題が発生しました";
constexpr const char* kBadInfo = "情報取得中にサーバが不正な応答を返しました";
constexpr const char* kCannotOpen = "指定されたファイルが開けません";
constexpr const char* kBadUpload = "アップロード中にサーバが不正な応答を返しました";

class CExchange {
public:
    CExchange(const SyncSaveRequest& request, std::string& result)
        : request(request), result(result), deadline(GetTimeMs() + request.timeLimit),
          serverUrl(request.server) {}

    void Run();

private:
    void SetResult(const char* utf8) {
        result = request.charset == SHIFT_JIS ? Utf8ToSjis(utf8) : std::string(utf8);
    }
    // A socket for url's host and port, non-blocking, with what is left of the time limit.
    HttpSocketPtr Connect(const CUrl& url) {
        HttpSocketPtr socket = MakeHttpSocket(url);
        socket->SetNonBlocking();
        const uint64_t now = GetTimeMs();
        socket->SetTimeLimit(now < deadline ? deadline - now : 1);
        socket->SetFileNameCharset(request.charset);
        return socket;
    }
    // Sends and reads until the response is complete, or the game is asked to end. True on
    // failure (result set).
    bool Exchange(CHttpSocket& socket, std::optional<std::string>& body);
    // The server's own target with the query of the mode. Built on the parsed address rather
    // than on its text: an address without a path would otherwise take the query (and the
    // password in it) for part of the host name.
    std::string Query(const char* mode) const {
        return serverUrl.GetPath() + serverUrl.GetQuery() + serverUrl.GetFragment() + "?mode=" + mode +
               "&appname=" + UrlEncode(request.appname) + "&id=" + UrlEncode(request.id) +
               "&pass=" + UrlEncode(request.pass) + "&filename=" + UrlEncode(fileName);
    }
    void Download();
    void Upload(int64_t localTime);

    const SyncSaveRequest& request;
    std::string& result;
    uint64_t deadline;
    CUrl serverUrl;
    std::string fileName;
};

bool CExchange::Exchange(CHttpSocket& socket, std::optional<std::string>& body) {
    uint32_t length = 0;
    for (;;) {
        // The tag holds the frame: a game asked to end (a signal, the window's close) must not
        // wait for a silent server to run out its time.
        const bool failed =
            (request.stopRequested && request.stopRequested()) ||
            (socket.PendingSendBytes() != 0 ? socket.SendPending() : socket.ProcessResponse(body, length));
        if (failed) {
            SetResult(kExchangeFailed);
            return true;
        }
        if (body.has_value()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CExchange::Run() {
    fileName = CFileName(request.file, '\\').GetFileName();
    // The script may name folders with either separator.
    fileName = CFileName(fileName, '/').GetFileName();

    if (serverUrl.GetHost().empty()) return SetResult(kConnectFailed);
    HttpSocketPtr socket = Connect(serverUrl);
    if (socket->SendGet(Query("info"))) return SetResult(kConnectFailed);
    std::optional<std::string> body;
    if (Exchange(*socket, body)) return;
    socket.reset();
    std::vector<std::string> fields;
    SplitString(*body, ",", fields, request.charset);
    int64_t serverTime = 0;
    if (fields.size() >= 2 && fields[0] == "NG") {
        result = fields[1];
        return;
    }
    if (fields.size() >= 2 && fields[0] == "OK") {
        serverTime = std::strtoll(fields[1].c_str(), nullptr, 10);
    } else {
        return SetResult(kBadInfo);
    }
    const int64_t localTime = GetFileModifiedTime(request.localPath, nullptr, request.charset);
    if (serverTime > localTime) return Download();
    if (serverTime < localTime) return Upload(localTime);
}

void CExchange::Download() {
    HttpSocketPtr socket = Connect(serverUrl);
    if (socket->SendGet(Query("down"))) return SetResult(kConnectFailed);
    // The body comes into memory (within the client's cap), to be read as a save before the
    // player's file is touched: anything that starts like one may be cut short or damaged.
    std::optional<std::string> body;
    if (Exchange(*socket, body)) return;
    if (socket->GetStatusCode() != 200 || !request.checkSave || request.checkSave(*body) ||
        WriteFileReplacing(request.localPath, body->data(), body->size(), request.charset))
        SetResult(kExchangeFailed);
}

void CExchange::Upload(int64_t localTime) {
    std::unique_ptr<IFileStream> file = GetFileSystem()->OpenRead(request.localPath, request.charset);
    if (!file) return SetResult(kCannotOpen);
    std::string bytes;
    char piece[65536];
    for (size_t got; (got = file->Read(piece, sizeof piece)) != 0;)
        bytes.append(piece, got);
    file.reset();
    const auto text = [](const char* name, const std::string& value) {
        return MakeMimeTextPart(std::string("Content-Disposition: form-data; name=\"") + name + "\"", value);
    };
    const std::vector<MimePartPtr> parts = {
        text("mode", "up"),
        text("appname", request.appname),
        text("id", request.id),
        text("pass", request.pass),
        text("filename", fileName),
        text("filetime", std::to_string(localTime)),
        MakeMimeDataPart("Content-Disposition: form-data; name=\"file\"; filename=\"" + request.file +
                             "\"\r\nContent-Type: application/octet-stream",
                         std::move(bytes)),
    };
    std::string requestBody;
    const std::string boundary = WriteMultipartBody(requestBody, parts);
    HttpSocketPtr socket = Connect(serverUrl);
    socket->SetRequestHeaders({{"Content-Type", "multipart/form-data; boundary=" + boundary}});
    if (socket->BuildRequest(serverUrl.GetRequestTarget(), &requestBody)) return SetResult(kConnectFailed);
    std::optional<std::string> body;
    if (Exchange(*socket, body)) return;
    std::vector<std::string> fields;
    SplitString(*body, ",", fields, request.charset);
    if (!fields.empty() && fields[0] == "OK") return;
    if (fields.size() >= 2 && fields[0] == "NG") {
        result = fields[1];
        return;
    }
    SetResult(kBadUpload);
}

} // namespace

void SyncSaveWithServer(std::string& result, const SyncSaveRequest& request) {
    result.clear();
    CExchange(request, result).Run();
}

#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CharsetKind.h"
#include "net/TcpClient.h"

class CUrl;
class IFileStream;

// A small HTTP/1.1 client over the TCP client: it writes GET and POST requests, reads the
// response step by step (status line, headers, a body framed by "content-length" or sent
// "chunked"), follows the redirects of GET requests, and returns the body in memory or writes
// it to a file. Driven synchronously (Execute) or polled once per frame (BuildRequest, then
// ProcessResponse until the response is complete).
//
// Outside input is bounded: headers, chunk-size lines, the body (in memory or written to a
// file alike) and the number of redirects have limits, and every request has a time limit
// (CClientSocket). A body in memory costs about its own bytes, however it is framed: it is
// copied out of each receive, which is then dropped. Interim answers (1xx) before the answer
// are passed over, except "101 Switching Protocols", which fails the request: no request here
// asks to switch, and what follows it is no HTTP. A blank or tab between a response header's
// name and its colon is dropped, as a proxy that passes the response on drops it. A body is
// whole only when its "content-length" bytes or its last chunk
// arrived: a peer that closes before then fails the request. A download is written beside its
// file and renamed over it only when the whole body has arrived, so a failed download never
// spoils the file that was there. Request header lines and the request target may not hold CR
// or LF, and a URL (or a redirect's location) must be http: there is no TLS here. Such a
// request is refused before anything is sent (ERROR_REQUEST_TEXT).
//
// Main thread only (one thread at a time); no locks.
class CHttpSocket : public CClientSocket {
public:
    enum HttpError : int32_t {
        ERROR_CLOSED_EARLY = 165,
        ERROR_STATUS_LINE = 235,
        ERROR_EMPTY_HEADER_NAME = 255,
        ERROR_HEADER_VALUE = 269,
        ERROR_TRANSFER_ENCODING = 323,
        ERROR_NO_LENGTH = 333,
        ERROR_WRITE_BODY = 353,
        ERROR_WRITE_BODY_REST = 368,
        ERROR_WRITE_CHUNK = 426,
        ERROR_WRITE_CHUNK_REST = 441,
        ERROR_NO_DOWNLOAD = 522,
        ERROR_TOO_MANY_REDIRECTS = 545,
        ERROR_CONTENT_LENGTH = 550,
        ERROR_CHUNK_SIZE = 555,
        ERROR_HEADERS_TOO_LONG = 560,
        ERROR_BODY_TOO_LARGE = 565,
        ERROR_DOWNLOAD_RENAME = 570,
        // Refused before sending: a line break in the request's text, or a scheme not http.
        ERROR_REQUEST_TEXT = 575,
        // "101 Switching Protocols": no request asks for another protocol.
        ERROR_SWITCHED_PROTOCOL = 580,
    };
    // Response states.
    enum : uint8_t { NEW, HEADERS, BODY, CHUNK_SIZE, CHUNK_DATA, CHUNK_END, COMPLETE };

    static constexpr uint32_t kMaxHeaderBytes = 64 * 1024;
    static constexpr uint32_t kMaxChunkSizeLine = 1024;
    // The largest body, in memory or in a download.
    static constexpr uint64_t kMaxBody = 64ull * 1024 * 1024;
    static constexpr int kMaxRedirects = 10;
    static constexpr uint64_t kDefaultTimeLimit = 30000;

    CHttpSocket(std::string host, uint16_t port);
    ~CHttpSocket() override;

    virtual CharsetKind GetFileNameCharset() const { return downloadCharset; }
    virtual void SetFileNameCharset(CharsetKind kind) { downloadCharset = kind; }
    // Synchronous requests; the out body must start empty. True on failure.
    [[nodiscard]] virtual bool Get(const std::string& path, std::optional<std::string>& body,
                                   uint32_t& length);
    [[nodiscard]] virtual bool GetText(const std::string& path, std::optional<std::string>& body);
    [[nodiscard]] virtual bool SendGet(const std::string& path);
    [[nodiscard]] virtual bool Execute(const std::string& path, const std::string* requestBody,
                                       std::optional<std::string>& body, uint32_t* length);
    [[nodiscard]] virtual bool Post(const std::string& path, const std::string& requestBody,
                                    std::optional<std::string>& body);
    // Builds the request (a POST when requestBody is given) and queues it; starts the time
    // limit and the redirect count. True on failure.
    [[nodiscard]] virtual bool BuildRequest(const std::string& path, const std::string* requestBody);
    // One step. When the response completes: in memory mode body is set (length: its size),
    // in download mode the download file name is cleared (length: the file's size).
    [[nodiscard]] virtual bool ProcessResponse(std::optional<std::string>& body, uint32_t& length);
    virtual int32_t GetStatusCode() const { return statusCode; }
    virtual std::map<std::string, std::string> GetResponseHeaders() const { return responseHeaders; }
    virtual void SetRequestHeaders(std::map<std::string, std::string> headers) {
        requestHeaders = std::move(headers);
    }
    virtual void SetUserAgent(std::string text) { userAgent = std::move(text); }
    // The scheme of the URL that the host and port came from (CUrl::GetScheme): any but http
    // makes every request fail to start.
    void SetScheme(const std::string& urlScheme) { scheme = urlScheme; }
    // A non-empty name sends the next body to that file.
    virtual void SetDownloadFile(std::string name) { downloadName = std::move(name); }
    const std::string& GetDownloadFile() const { return downloadName; }
    uint8_t State() const { return state; }

private:
    void ResetResponse(bool keep);
    [[nodiscard]] bool MakeRequest(const std::string& path, const std::string* requestBody);
    [[nodiscard]] bool Failure(int32_t kind);
    [[nodiscard]] bool ScanHeaders();
    [[nodiscard]] bool ParseHeaders();
    // 0 go on with the body, 1 wait for more data, -1 failed (recorded).
    int StartBody();
    [[nodiscard]] bool Redirect();
    // Room in the body for `count` more bytes (within the cap).
    void GrowBody(size_t count);
    [[nodiscard]] bool TakeBody(int32_t firstError, int32_t restError, uint64_t size);
    [[nodiscard]] bool ScanLine(std::string* keep, uint32_t limit);
    // 0, or the error kind of the failure.
    int32_t AppendBody(const char* bytes, size_t count, int32_t writeError);
    [[nodiscard]] bool Complete(std::optional<std::string>& body, uint32_t& length);
    void DropDownload();

    CharsetKind downloadCharset;
    std::map<std::string, std::string> requestHeaders;
    std::string userAgent = "CHttpSocket/1.0 (Windows) Orvante Framework";
    std::string scheme;
    bool isPost = false;
    uint8_t state = NEW;
    bool needData = true;
    const char* data = nullptr;
    size_t remaining = 0;
    // The last receive: the unparsed data points into it.
    std::vector<char> received;
    std::string headerText;
    int32_t lineScan = 4;
    int32_t statusCode = 0;
    std::map<std::string, std::string> responseHeaders;
    uint64_t contentLength = 0;
    uint64_t receivedCount = 0;
    uint64_t chunkSize = 0;
    std::string chunkSizeText;
    uint32_t lineBytes = 0;
    std::string downloadName;
    // The body in memory; bodySize counts a download's bytes too.
    std::string bodyText;
    uint64_t bodySize = 0;
    std::unique_ptr<IFileStream> downloadFile;
    std::string downloadTemp;
    int redirects = 0;
};

using HttpSocketPtr = std::shared_ptr<CHttpSocket>;

// A client for host and port (0 means 80) with the default time limit.
HttpSocketPtr MakeHttpSocket(const std::string& host, int port);
// The same for the URL's host and port, refusing its requests when its scheme is not http.
HttpSocketPtr MakeHttpSocket(const CUrl& url);

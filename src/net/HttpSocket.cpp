#include "net/HttpSocket.h"

#include <algorithm>
#include <utility>

#include "core/Digits.h"
#include "core/FileHelpers.h"
#include "core/FileSystem.h"
#include "core/Log.h"
#include "core/TextHelpers.h"
#include "net/Url.h"

namespace {

bool HoldsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// A whole unsigned decimal number (blanks around it allowed) that fits in 63 bits.
bool ParseLength(const std::string& text, uint64_t& value) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    value = 0;
    for (size_t i = begin; i <= end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9' || value > (UINT64_MAX >> 2) / 10) return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

} // namespace

CHttpSocket::CHttpSocket(std::string host, uint16_t port)
    : CClientSocket(std::move(host), port), downloadCharset(GetCharsetKind()) {
    SetTimeLimit(kDefaultTimeLimit);
}

CHttpSocket::~CHttpSocket() { ResetResponse(false); }

HttpSocketPtr MakeHttpSocket(const std::string& host, int port) {
    if (port <= 0 || port > 65535) port = 80;
    return std::make_shared<CHttpSocket>(host, uint16_t(port));
}

HttpSocketPtr MakeHttpSocket(const CUrl& url) {
    HttpSocketPtr socket = MakeHttpSocket(url.GetHost(), url.GetPort());
    socket->SetScheme(url.GetScheme());
    return socket;
}

bool CHttpSocket::BuildRequest(const std::string& path, const std::string* requestBody) {
    redirects = 0;
    StartTimeLimit();
    return MakeRequest(path, requestBody);
}

bool CHttpSocket::MakeRequest(const std::string& path, const std::string* requestBody) {
    const std::string target = !path.empty() && path[0] == '/' ? path : "/" + path;
    // A line break would end the request line or a header early and let the rest pose as
    // headers of the caller's choosing.
    bool refused = HoldsLineBreak(target) || HoldsLineBreak(userAgent) || HoldsLineBreak(Host());
    std::string headerLines;
    for (const auto& [name, value] : requestHeaders) {
        if (HoldsLineBreak(name) || HoldsLineBreak(value) || name.empty()) refused = true;
        headerLines += name + ": " + value + "\r\n";
    }
    if (refused || !IsPlainHttpScheme(scheme)) return Fail(ERROR_REQUEST_TEXT, 0);
    // The port, when it is not the default, belongs in Host: virtual hosts and redirects
    // that a server builds from it would otherwise point at port 80.
    std::string hostField = Host().find(':') != std::string::npos ? "[" + Host() + "]" : Host();
    if (Port() != 80) hostField += ":" + std::to_string(Port());
    std::string text = std::string(requestBody ? "POST " : "GET ") + target +
                       " HTTP/1.1\r\nHost: " + hostField + "\r\nUser-Agent: " + userAgent +
                       "\r\nConnection: Keep-Alive\r\nCache-Control: no-cache\r\n";
    if (requestBody) text += "Content-Length: " + std::to_string(requestBody->size()) + "\r\n";
    text += headerLines;
    text += "\r\n";
    if (requestBody) text += *requestBody;
    if (Send(std::vector<char>(text.begin(), text.end()))) return true;
    isPost = requestBody != nullptr;
    return false;
}

bool CHttpSocket::SendGet(const std::string& path) { return BuildRequest(path, nullptr); }

bool CHttpSocket::Failure(int32_t kind) {
    ResetResponse(false);
    return Fail(kind, 0);
}

void CHttpSocket::DropDownload() {
    if (!downloadFile) return;
    downloadFile.reset();
    RemoveFile(downloadTemp, downloadCharset);
}

void CHttpSocket::ResetResponse(bool keep) {
    // With keep, the next response may have begun in the last receive.
    if (!keep) received = {};
    DropDownload();
    state = keep ? HEADERS : NEW;
    headerText.clear();
    // The headers of a complete response stay readable, like its status, until the next one.
    if (!keep) responseHeaders.clear();
    contentLength = 0;
    receivedCount = 0;
    chunkSize = 0;
    chunkSizeText.clear();
    lineBytes = 0;
    bodyText = {};
    bodySize = 0;
    if (!keep) {
        data = nullptr;
        remaining = 0;
        needData = true;
    }
}

bool CHttpSocket::ProcessResponse(std::optional<std::string>& body, uint32_t& length) {
    // What a redirect queued goes out first, one attempt per step in non-blocking mode.
    if (PendingSendBytes() != 0) {
        if (SendPending()) {
            ResetResponse(false);
            return true;
        }
        if (PendingSendBytes() != 0) return false;
    }
    if (TimeLimitPassed()) {
        ResetResponse(false);
        return true;
    }
    if (state == NEW) {
        ResetResponse(false);
        state = HEADERS;
    }
    if (needData) {
        std::vector<char> buffer;
        if (Receive(buffer)) {
            ResetResponse(false);
            return true;
        }
        // The peer closed before the body was whole (a complete response returned above): what
        // came is not the body, in memory as in a file, which must not replace the old one.
        if (ConnectionState() == 0) return Failure(ERROR_CLOSED_EARLY);
        if (buffer.empty()) return false;
        // Every byte of the last receive is parsed (and what the body needs copied) by now.
        received = std::move(buffer);
        data = received.data();
        remaining = received.size();
        needData = false;
    }
    while (state == HEADERS) {
        if (ScanHeaders()) return true;
        if (lineScan != 0) {
            needData = true;
            return false;
        }
        if (ParseHeaders()) return true;
        if (statusCode == 101) return Failure(ERROR_SWITCHED_PROTOCOL);
        if (statusCode >= 100 && statusCode <= 199) {
            // An interim answer ("100 Continue", "102 Processing") has no body; the answer
            // follows it.
            headerText.clear();
            responseHeaders.clear();
            continue;
        }
        if (!isPost && (statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307) &&
            responseHeaders.count("location") != 0)
            return Redirect();
        const int start = StartBody();
        if (start < 0) return true;
        if (start > 0) {
            needData = true;
            return false;
        }
    }
    while (state != COMPLETE && remaining > 0) {
        switch (state) {
        case BODY:
            if (TakeBody(ERROR_WRITE_BODY, ERROR_WRITE_BODY_REST, contentLength)) return true;
            break;
        case CHUNK_SIZE:
            if (ScanLine(&chunkSizeText, kMaxChunkSizeLine)) return Failure(ERROR_CHUNK_SIZE);
            if (lineScan == 0) {
                // The size's hexadecimal digits; an extension after ';' is not read.
                uint64_t size = 0;
                size_t digits = 0;
                for (char c : chunkSizeText) {
                    const int digit = HexDigitValue(c);
                    if (digit < 0) break;
                    size = size * 16 + uint64_t(digit);
                    if (size > kMaxBody * 64) return Failure(ERROR_CHUNK_SIZE);
                    ++digits;
                }
                if (digits == 0) return Failure(ERROR_CHUNK_SIZE);
                chunkSize = size;
                chunkSizeText.clear();
                receivedCount = 0;
                state = CHUNK_DATA;
                if (chunkSize == 0) {
                    lineScan = 2;
                    state = CHUNK_END;
                }
            }
            break;
        case CHUNK_DATA:
            if (TakeBody(ERROR_WRITE_CHUNK, ERROR_WRITE_CHUNK_REST, chunkSize)) return true;
            if (receivedCount == chunkSize) {
                lineScan = 2;
                state = CHUNK_END;
            }
            break;
        case CHUNK_END:
            if (ScanLine(nullptr, 0)) return Failure(ERROR_CHUNK_SIZE);
            if (lineScan == 0) {
                if (chunkSize != 0) {
                    receivedCount = 0;
                    chunkSize = 0;
                    lineScan = 2;
                    state = CHUNK_SIZE;
                } else {
                    state = COMPLETE;
                }
            }
            break;
        default: break;
        }
    }
    if (state == COMPLETE) return Complete(body, length);
    if (remaining == 0) needData = true;
    return false;
}

// The CRLF scanner of the header block: 4 after an ordinary byte, 3 after CR, 2 after CR LF,
// 1 after CR LF CR, 0 once CR LF CR LF ended the headers.
bool CHttpSocket::ScanHeaders() {
    if (headerText.empty()) lineScan = 4;
    while (remaining > 0 && lineScan != 0) {
        const char c = *data++;
        --remaining;
        headerText += c;
        switch (lineScan) {
        case 4: lineScan = c == '\r' ? 3 : 4; break;
        case 3: lineScan = c == '\n' ? 2 : (c == '\r' ? 3 : 4); break;
        case 2: lineScan = c == '\r' ? 1 : 4; break;
        case 1: lineScan = c == '\n' ? 0 : (c == '\r' ? 3 : 4); break;
        default: break;
        }
        if (headerText.size() > kMaxHeaderBytes) return Failure(ERROR_HEADERS_TOO_LONG);
    }
    return false;
}

bool CHttpSocket::ParseHeaders() {
    const std::string& text = headerText;
    const size_t space = text.find(' ');
    statusCode = 0;
    responseHeaders.clear();
    if (space != std::string::npos) {
        for (size_t i = space + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (statusCode > 100000) break;
            statusCode = statusCode * 10 + (text[i] - '0');
        }
    }
    const size_t lineEnd = text.find('\r');
    if (lineEnd == std::string::npos || lineEnd + 1 >= text.size() || text[lineEnd + 1] != '\n')
        return Failure(ERROR_STATUS_LINE);
    size_t pos = lineEnd + 2;
    std::string* last = nullptr;
    while (pos < text.size()) {
        const size_t end = text.find('\r', pos);
        if (end == pos) break; // the blank line
        if (text[pos] == ' ' || text[pos] == '\t') {
            // A folded line continues the header before it.
            const size_t start = text.find_first_not_of(" \t", pos);
            if (end == std::string::npos || end + 1 >= text.size() || text[end + 1] != '\n')
                return Failure(ERROR_HEADER_VALUE);
            if (last && start < end) *last += text.substr(start, end - start);
            pos = end + 2;
            continue;
        }
        const size_t colon = text.find(':', pos);
        if (colon == std::string::npos) break;
        if (end != std::string::npos && colon > end) {
            // A line without a colon names nothing: it is passed over.
            pos = end + 2;
            continue;
        }
        if (colon == pos) return Failure(ERROR_EMPTY_HEADER_NAME);
        // The name without blanks before the colon: HTTP allows none there, and a proxy drops
        // them, so the name is the one a proxy would pass on.
        size_t nameEnd = colon;
        while (nameEnd > pos && (text[nameEnd - 1] == ' ' || text[nameEnd - 1] == '\t'))
            --nameEnd;
        const std::string name = ToLowerAscii(text.substr(pos, nameEnd - pos));
        size_t start = colon + 1;
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t'))
            ++start;
        const size_t valueEnd = text.find('\r', start);
        if (valueEnd == std::string::npos || valueEnd + 1 >= text.size() || text[valueEnd + 1] != '\n')
            return Failure(ERROR_HEADER_VALUE);
        last = &responseHeaders[name];
        *last += text.substr(start, valueEnd - start);
        pos = valueEnd + 2;
    }
    return false;
}

bool CHttpSocket::Redirect() {
    if (++redirects > kMaxRedirects) return Failure(ERROR_TOO_MANY_REDIRECTS);
    const CUrl url(responseHeaders["location"]);
    if (!url.IsPlainHttp()) {
        // A warning: the server sent the request there, not the script, which learns of the
        // failure from the request's result.
        LogMessage(LOG_WARNING, "リダイレクト先の「" + url.GetSchemeName() +
                                    "」のURLには接続しません（使えるのは http だけです）");
        return Failure(ERROR_REQUEST_TEXT);
    }
    const int port = url.GetPort();
    ResetResponse(false);
    Close();
    SetEndpoint(url.GetHost(), port > 0 && port <= 65535 ? uint16_t(port) : 80);
    // The request goes out over the next steps: a redirect never holds up a frame.
    return MakeRequest(url.GetRequestTarget(), nullptr);
}

int CHttpSocket::StartBody() {
    const auto length = responseHeaders.find("content-length");
    if (length != responseHeaders.end()) {
        if (!ParseLength(length->second, contentLength)) return (void)Failure(ERROR_CONTENT_LENGTH), -1;
        // Refused before a byte of it is kept.
        if (contentLength > kMaxBody) return (void)Failure(ERROR_BODY_TOO_LARGE), -1;
        state = contentLength == 0 ? COMPLETE : BODY;
    } else {
        const auto encoding = responseHeaders.find("transfer-encoding");
        if (encoding == responseHeaders.end()) return (void)Failure(ERROR_NO_LENGTH), -1;
        if (encoding->second != "chunked") return (void)Failure(ERROR_TRANSFER_ENCODING), -1;
        lineScan = 2;
        state = CHUNK_SIZE;
    }
    receivedCount = 0;
    return remaining > 0 || state == COMPLETE ? 0 : 1;
}

bool CHttpSocket::TakeBody(int32_t firstError, int32_t restError, uint64_t size) {
    const uint64_t wanted = size - receivedCount;
    const size_t take = remaining < wanted ? remaining : size_t(wanted);
    const int32_t error = AppendBody(data, take, take < remaining ? firstError : restError);
    if (error != 0) return Failure(error);
    data += take;
    remaining -= take;
    receivedCount += take;
    if (state == BODY && receivedCount == contentLength) state = COMPLETE;
    return false;
}

// Scans for CR LF from line scan 2 (1 after CR, 0 once CR LF came), keeping the bytes in
// keep when given. True when the line outgrows limit.
bool CHttpSocket::ScanLine(std::string* keep, uint32_t limit) {
    while (remaining > 0 && lineScan != 0) {
        const char c = *data++;
        --remaining;
        if (keep) {
            *keep += c;
            if (keep->size() > limit) return true;
        } else if (++lineBytes > kMaxChunkSizeLine) {
            return true;
        }
        if (lineScan == 2) {
            lineScan = c == '\r' ? 1 : 2;
        } else {
            lineScan = c == '\n' ? 0 : (c == '\r' ? 1 : 2);
        }
    }
    if (lineScan == 0) lineBytes = 0;
    return false;
}

int32_t CHttpSocket::AppendBody(const char* bytes, size_t count, int32_t writeError) {
    if (count == 0) return 0;
    // A file is no place for an endless body either: it would fill the player's disk.
    if (bodySize + count > kMaxBody) return ERROR_BODY_TOO_LARGE;
    if (downloadName.empty()) {
        GrowBody(count);
        bodyText.append(bytes, count);
        bodySize += count;
        return 0;
    }
    if (!downloadFile) {
        downloadTemp = downloadName + ".tmp";
        downloadFile = CreateFileAndFolders(downloadTemp, downloadCharset);
        if (!downloadFile) return writeError;
    }
    if (downloadFile->Write(bytes, count) != count) return writeError;
    bodySize += count;
    return 0;
}

void CHttpSocket::GrowBody(size_t count) {
    const size_t needed = bodyText.size() + count;
    if (needed <= bodyText.capacity()) return;
    // Doubling copies a body of many small pieces a few times only; the room stops at the cap,
    // and at the length the response announced.
    const uint64_t limit = state == BODY ? contentLength : kMaxBody;
    const size_t doubled = std::max<size_t>(bodyText.capacity() * 2, 4096);
    bodyText.reserve(std::max<size_t>(needed, size_t(std::min<uint64_t>(doubled, limit))));
}

bool CHttpSocket::Complete(std::optional<std::string>& body, uint32_t& length) {
    if (!downloadName.empty()) {
        if (!downloadFile) return Failure(ERROR_NO_DOWNLOAD);
        const bool flushFailed = downloadFile->Flush();
        downloadFile.reset();
        auto fileSystem = GetFileSystem();
        if (flushFailed || fileSystem->RenameFile(downloadTemp, downloadName, downloadCharset)) {
            RemoveFile(downloadTemp, downloadCharset);
            return Failure(ERROR_DOWNLOAD_RENAME);
        }
        length = uint32_t(bodySize);
        downloadName.clear();
    } else {
        length = uint32_t(bodyText.size());
        body = std::move(bodyText);
        bodyText = {};
    }
    const auto connection = responseHeaders.find("connection");
    if (connection != responseHeaders.end() && ToLowerAscii(connection->second) == "close") Close();
    ResetResponse(true);
    return false;
}

bool CHttpSocket::Execute(const std::string& path, const std::string* requestBody,
                          std::optional<std::string>& body, uint32_t* length) {
    if (BuildRequest(path, requestBody)) return true;
    while (PendingSendBytes() != 0) {
        SleepOneMillisecond();
        if (SendPending()) return true;
    }
    const bool download = !downloadName.empty();
    uint32_t size = 0;
    for (;;) {
        if (ProcessResponse(body, size)) return true;
        if (download ? downloadName.empty() : body.has_value()) break;
        SleepOneMillisecond();
    }
    if (length) *length = size;
    return false;
}

bool CHttpSocket::Get(const std::string& path, std::optional<std::string>& body, uint32_t& length) {
    return Execute(path, nullptr, body, &length);
}

bool CHttpSocket::GetText(const std::string& path, std::optional<std::string>& body) {
    return Execute(path, nullptr, body, nullptr);
}

bool CHttpSocket::Post(const std::string& path, const std::string& requestBody,
                       std::optional<std::string>& body) {
    return Execute(path, &requestBody, body, nullptr);
}

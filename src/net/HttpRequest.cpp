/*
 * Parses requests as a state machine over single bytes. FeedUntil reads the method, path and
 * version, and gathers header lines into headerLines. On the empty line, EndHeaderBlock turns
 * those lines into the lower-cased header map and, for a POST, reads Content-Length. The body is
 * then copied in chunks until it is whole, and the request goes to the callback. Partial state
 * lives in members between calls, and once Stop has stored a fault, every later call returns it
 * without reading.
 */
#include "net/HttpRequest.h"

#include <algorithm>

#include "core/TextHelpers.h"

// The empty string is static, so the returned reference stays valid when the header is absent.
const std::string& HttpRequest::Header(const std::string& lowerName) const {
    static const std::string kEmpty;
    const auto it = headers.find(lowerName);
    return it == headers.end() ? kEmpty : it->second;
}

const char* CHttpRequestParser::StatusText(Fault fault) {
    switch (fault) {
    case Fault::NONE: return "200";
    case Fault::BAD_REQUEST: return "400";
    case Fault::METHOD: return "405";
    case Fault::LENGTH_REQUIRED: return "411";
    case Fault::TOO_LARGE: return "413";
    case Fault::HEAD_TOO_LARGE: return "431";
    }
    // Reached only by a value outside the enumerators.
    return "400";
}

namespace {

// An unsigned decimal number without sign, blank or anything after it; true on failure.
bool ParseRequestLength(const std::string& text, uint64_t& value) {
    // At most 18 digits keeps the value below 10^18, so value * 10 + digit cannot overflow
    // uint64_t; "007" gives 7, while "", "+5" and " 5" fail.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
        return true;
    value = 0;
    for (char c : text)
        value = value * 10 + static_cast<uint64_t>(c - '0');
    return false;
}

} // namespace

CHttpRequestParser::Fault CHttpRequestParser::EndHeaderLine() {
    // The empty line after CR LF ends the head.
    if (line.empty()) return EndHeaderBlock();
    if (line[0] == ' ' || line[0] == '\t') {
        // A continuation before any header line has nothing to continue.
        if (headerLines.empty()) return Stop(Fault::BAD_REQUEST);
        // The leading blanks are dropped and the rest joins the previous line with no separator:
        // "X-A: 1" then " 2" becomes "X-A: 12".
        const size_t start = line.find_first_not_of(" \t");
        if (start != std::string::npos) headerLines.back() += line.substr(start);
        if (headerLines.back().size() > limits.maxLineBytes) return Stop(Fault::HEAD_TOO_LARGE);
    } else {
        // Checked before the push, so at most maxHeaderLines lines are kept.
        if (headerLines.size() >= limits.maxHeaderLines) return Stop(Fault::HEAD_TOO_LARGE);
        headerLines.push_back(line);
    }
    line.clear();
    return Fault::NONE;
}

CHttpRequestParser::Fault CHttpRequestParser::EndHeaderBlock() {
    for (const std::string& header : headerLines) {
        const size_t colon = header.find(':');
        // White space before the colon makes a name that some readers trim and some do not:
        // "Origin : x" must not be an Origin here and none elsewhere, or the other way round.
        if (colon != std::string::npos && colon > 0 &&
            (header[colon - 1] == ' ' || header[colon - 1] == '\t'))
            return Stop(Fault::BAD_REQUEST);
        // A line without a colon becomes a name (substr to npos) with an empty value; a leading
        // colon gives an empty name.
        const std::string name = ToLowerAscii(header.substr(0, colon));
        std::string value;
        if (colon != std::string::npos) {
            const size_t start = header.find_first_not_of(" \t", colon + 1);
            if (start != std::string::npos) value = header.substr(start);
        }
        // The server decides by these two whose request it is: each must be one.
        if ((name == "host" || name == "origin") && request.headers.count(name) != 0)
            return Stop(Fault::BAD_REQUEST);
        // Repeats of any other name overwrite the earlier value.
        request.headers[name] = value;
    }
    // BODY is set for a GET too; with lengthKnown false, FeedUntil hands the request out at once.
    state = BODY;
    if (!request.isPost) return Fault::NONE;
    const auto it = request.headers.find("content-length");
    if (it == request.headers.end()) return Stop(Fault::LENGTH_REQUIRED);
    if (ParseRequestLength(it->second, contentLength)) return Stop(Fault::BAD_REQUEST);
    if (contentLength > limits.maxBodyBytes) return Stop(Fault::TOO_LARGE);
    lengthKnown = true;
    // The reserve is bounded by maxBodyBytes, checked above.
    request.body.reserve(static_cast<size_t>(contentLength));
    return Fault::NONE;
}

CHttpRequestParser::Fault CHttpRequestParser::Feed(const char* data, size_t length,
                                                   const std::function<void(HttpRequest&)>& onRequest) {
    size_t used = 0;
    // The callback never asks to stop, so every complete request in the data is handed out and
    // `used` is ignored.
    return FeedUntil(
        data, length,
        [&onRequest](HttpRequest& request) {
            onRequest(request);
            return false;
        },
        used);
}

CHttpRequestParser::Fault CHttpRequestParser::FeedUntil(const char* data, size_t length,
                                                        const std::function<bool(HttpRequest&)>& onRequest,
                                                        size_t& used) {
    // An alias, so the caller sees the bytes taken even on an early return.
    size_t& at = used;
    at = 0;
    while (fault == Fault::NONE) {
        if (state == START) {
            // Each request starts from fresh members; the request handed to onRequest is reset
            // here on the next pass, so it is only valid during the callback.
            request = HttpRequest{};
            carriageReturn = false;
            line.clear();
            headerLines.clear();
            contentLength = 0;
            lengthKnown = false;
            state = METHOD;
        }
        if (state == BODY) {
            if (lengthKnown) {
                // Example: Content-Length 10, 4 bytes held, 3 bytes left in the input: taken is 3,
                // the body reaches 7 and the call returns to wait for more.
                const size_t wanted = static_cast<size_t>(contentLength) - request.body.size();
                const size_t taken = std::min(wanted, length - at);
                request.body.append(data + at, taken);
                at += taken;
                if (request.body.size() < contentLength) return fault;
            }
            // Set before the callback, so a stop requested by onRequest leaves the parser ready
            // for the next request.
            state = START;
            if (onRequest(request)) return fault;
            continue;
        }
        // Out of input: the partial method, line or body waits in the members for the next call.
        if (at >= length) return fault;
        const char c = data[at++];
        // The head is text: a NUL there is no part of any request.
        if (c == '\0') return Stop(Fault::BAD_REQUEST);
        switch (state) {
        case METHOD:
            if (c != ' ') {
                request.method += c;
                // An overlong method is reported as 405 rather than 431.
                if (request.method.size() > 16) return Stop(Fault::METHOD);
                break;
            }
            // The comparison is case-sensitive: "get" or an empty method (a leading space) gets
            // 405.
            if (request.method == "GET") {
                request.isPost = false;
            } else if (request.method == "POST") {
                request.isPost = true;
            } else {
                return Stop(Fault::METHOD);
            }
            state = PATH;
            break;
        case PATH:
            if (c == ' ') {
                state = VERSION;
                break;
            }
            request.path += c;
            if (request.path.size() > limits.maxLineBytes) return Stop(Fault::HEAD_TOO_LARGE);
            break;
        case VERSION:
        case HEADERS: {
            // The version and each header line share the CR LF handling; `text` is the string
            // being filled.
            std::string& text = state == VERSION ? request.version : line;
            if (carriageReturn) {
                // A CR must be followed by LF; anything else is a 400.
                if (c != '\n') return Stop(Fault::BAD_REQUEST);
                carriageReturn = false;
                if (state == VERSION) {
                    state = HEADERS;
                } else if (EndHeaderLine() != Fault::NONE) {
                    return fault;
                }
                break;
            }
            if (c == '\r') {
                carriageReturn = true;
                break;
            }
            // A lone line feed ends nothing: it is part of the line.
            text += c;
            // maxLineBytes bounds the version and each header line separately.
            if (text.size() > limits.maxLineBytes) return Stop(Fault::HEAD_TOO_LARGE);
            break;
        }
        default: break;
        }
    }
    return fault;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The server side of HTTP/1.1 requests, parsed as their bytes arrive: the request line, header
// lines (with continuation lines), and a POST body sized by Content-Length. Only GET and POST
// are understood. Requests may arrive in any number of pieces, and one piece may complete
// several requests, which come out in order.
//
// Everything is bounded: a line, the number of header lines and the body. A request that breaks
// a rule or a bound stops the parser for good, with the status that tells the peer why; the
// connection is then expected to close. A second Host or Origin line is such a break: which of
// the two counts would be a guess, and a check of one could be steered by the other. So is
// white space between a header's name and its colon, which HTTP/1.1 allows no server to read.
//
// Threading: an object belongs to one thread; no shared state.

struct HttpRequest {
    std::string method;
    bool isPost = false;
    // The request target as received: not decoded, query included.
    std::string path;
    std::string version;
    // Names in lower case (ASCII letters); a later line of the same name wins (Host and Origin
    // never come twice).
    std::map<std::string, std::string> headers;
    std::string body;

    // The header's value, or empty when absent.
    const std::string& Header(const std::string& lowerName) const;
    bool HasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

class CHttpRequestParser {
public:
    struct Limits {
        // Bytes of the request line or of one header line (continuations included).
        size_t maxLineBytes = 8192;
        size_t maxHeaderLines = 64;
        size_t maxBodyBytes = 4 << 20;
    };

    // Why parsing stopped: the status text of the answer.
    enum class Fault {
        NONE,
        BAD_REQUEST,     // "400": a broken line end, a NUL, a stray continuation, a bad length,
                         // white space before a header's colon
        METHOD,          // "405": neither GET nor POST
        LENGTH_REQUIRED, // "411": a POST without Content-Length
        TOO_LARGE,       // "413": a body above the limit
        HEAD_TOO_LARGE,  // "431": a line too long or too many header lines
    };

    CHttpRequestParser() : CHttpRequestParser(Limits{}) {}
    explicit CHttpRequestParser(Limits limits) : limits(limits) {}

    // Parses `length` bytes; each complete request goes to `onRequest`. Returns the fault that
    // stopped the parser (then and for every later call), or NONE.
    Fault Feed(const char* data, size_t length, const std::function<void(HttpRequest&)>& onRequest);
    // The same, except that parsing stops right after a request for which `onRequest` returns
    // true; `used` counts the bytes taken, and the rest are for a later call.
    Fault FeedUntil(const char* data, size_t length, const std::function<bool(HttpRequest&)>& onRequest,
                    size_t& used);
    Fault CurrentFault() const { return fault; }
    // While a POST's head is parsed and its body is not whole: the body's length; else 0.
    uint64_t AwaitedBodyBytes() const { return state == BODY && lengthKnown ? contentLength : 0; }

    static const char* StatusText(Fault fault);

private:
    enum State { START, METHOD, PATH, VERSION, HEADERS, BODY };

    Fault Stop(Fault reason) { return fault = reason; }
    Fault EndHeaderLine();
    Fault EndHeaderBlock();

    Limits limits;
    State state = START;
    Fault fault = Fault::NONE;
    HttpRequest request;
    bool carriageReturn = false;
    std::string line;
    std::vector<std::string> headerLines;
    uint64_t contentLength = 0;
    bool lengthKnown = false;
};

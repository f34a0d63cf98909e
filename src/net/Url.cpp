/*
 * Splits a URL string into scheme, host, port, path, query and fragment by a few finds in order:
 * the scheme ends at "://", the host and port run up to the first '/' after it, and the rest is
 * path, then '?' query, then '#' fragment. NormalizePath then steps through the path one character
 * at a time in the file name's charset, so a byte inside a multibyte character is never read as
 * '/'. GetPort reads the port text's leading digits.
 */
#include "net/Url.h"

#include <vector>

#include "core/TextHelpers.h"

CUrl::CUrl(const std::string& url) : CFileName({}, '/') {
    size_t authority = 0;
    const size_t schemeEnd = url.find("://");
    if (schemeEnd != std::string::npos) {
        scheme = url.substr(0, schemeEnd + 3);
        authority = schemeEnd + 3;
    }
    // The '/' search starts after the scheme, so the slashes of "://" are never taken for the
    // path's start.
    const size_t slash = url.find('/', authority);
    const std::string hostPort =
        url.substr(authority, slash == std::string::npos ? std::string::npos : slash - authority);
    if (!hostPort.empty() && hostPort[0] == '[') {
        const size_t close = hostPort.find(']', 1);
        if (close == std::string::npos) {
            // With no ']', the whole text, brackets included, becomes the host and the port stays
            // empty.
            host = hostPort;
        } else {
            // "[::1]:8080" gives host "::1" and port "8080"; text after ']' that does not start
            // with ':' is dropped.
            if (close + 1 < hostPort.size() && hostPort[close + 1] == ':') port = hostPort.substr(close + 2);
            host = hostPort.substr(1, close - 1);
        }
    } else {
        // The first colon splits: "example:80" gives host "example" and port "80".
        const size_t colon = hostPort.find(':');
        if (colon != std::string::npos) {
            port = hostPort.substr(colon + 1);
            host = hostPort.substr(0, colon);
        } else {
            host = hostPort;
        }
    }
    // Without a '/', path, query and fragment stay empty, even when the text holds '?' or '#'.
    if (slash == std::string::npos) return;
    const size_t question = url.find('?', slash);
    if (question != std::string::npos) {
        path = NormalizePath(url.substr(slash, question - slash));
        const size_t hash = url.find('#', question);
        if (hash != std::string::npos) {
            // The query keeps its '?' and the fragment its '#', so GetRequestTarget can join the
            // parts as they are.
            query = url.substr(question, hash - question);
            fragment = url.substr(hash);
        } else {
            query = url.substr(question);
        }
        return;
    }
    const size_t hash = url.find('#', slash);
    if (hash != std::string::npos) {
        path = NormalizePath(url.substr(slash, hash - slash));
        fragment = url.substr(hash);
    } else {
        path = NormalizePath(url.substr(slash));
    }
}

bool IsPlainHttpScheme(const std::string& scheme) {
    return scheme.empty() || ToLowerAscii(scheme) == "http://";
}

bool CUrl::IsPlainHttp() const { return IsPlainHttpScheme(scheme); }

int CUrl::GetPort() const {
    int value = 0;
    for (char c : port) {
        // "8080x" gives 8080; an empty text or a leading non-digit gives 0.
        if (c < '0' || c > '9') break;
        // Beyond any port: the number stops growing rather than overflowing.
        if (value > 1000000) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string CUrl::NormalizePath(const std::string& text) const {
    std::vector<std::string> kept;
    std::string segment;
    const auto take = [&kept](const std::string& part) {
        // The leading "" segment of a path that starts with '/' is kept, and joining puts the
        // leading '/' back: "/a/./b/../c" keeps "", "a", "c" and gives "/a/c".
        if (part == ".") return;
        if (part == "..") {
            // A ".." can pop that leading "" too, which is why "/../a" comes out as "a".
            if (!kept.empty()) kept.pop_back();
            return;
        }
        kept.push_back(part);
    };
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        if (*p == '/') {
            take(segment);
            segment.clear();
            ++p;
            continue;
        }
        size_t length = CharLength(p, end, charset);
        // A length of 0 still moves one byte, so the loop always ends.
        if (length == 0) length = 1;
        segment.append(p, length);
        p += length;
    }
    // A last segment that is empty means the text ended in '/': "/" keeps only "" and comes out as
    // "/", and "a/" comes out as "a/".
    const bool trailingSlash = segment.empty();
    if (!trailingSlash) take(segment);
    std::string result;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i != 0) result += '/';
        result += kept[i];
    }
    // An empty text stays empty rather than becoming "/".
    if (trailingSlash && !text.empty()) result += '/';
    return result;
}

#pragma once

#include <string>

#include "core/FileName.h"

// An absolute URL split into what the HTTP client needs: scheme, host, port, and a request
// target of a normalised path, the query and the fragment. The path is the file name's path
// ('/' separated, stepped through in the process's charset kind at construction, so a
// multibyte character is never cut at a byte that looks like '/').
//
// Nothing is decoded or checked: the host of "a?b" (no '/') is "a?b", and an IPv6 literal's
// brackets are dropped. A plain value, used on the main thread.
class CUrl : public CFileName {
public:
    explicit CUrl(const std::string& url);

    // The scheme with its "://" ("http://"), empty when the URL names none.
    const std::string& GetScheme() const { return scheme; }
    // The scheme's name alone ("https"), for messages.
    std::string GetSchemeName() const { return scheme.substr(0, scheme.size() >= 3 ? scheme.size() - 3 : 0); }
    // Whether the HTTP client may fetch it (IsPlainHttpScheme).
    bool IsPlainHttp() const;
    const std::string& GetHost() const { return host; }
    const std::string& GetPortText() const { return port; }
    // The port text's leading digits as a number; 0 without any.
    int GetPort() const;
    const std::string& GetQuery() const { return query; }
    const std::string& GetFragment() const { return fragment; }
    // Path, query and fragment.
    std::string GetRequestTarget() const { return path + query + fragment; }

    // Drops "." segments, lets ".." remove the segment before it (nothing when none is left)
    // and keeps a trailing '/': "/a/./b/../c" -> "/a/c", "/../a" -> "a".
    std::string NormalizePath(const std::string& text) const;

private:
    std::string scheme;
    std::string host;
    std::string port;
    std::string query;
    std::string fragment;
};

// Whether the HTTP client may fetch a URL of this scheme (as CUrl::GetScheme gives it): http in
// any case, or none, when the URL starts with the host. The client has no TLS: an https URL
// sent as plain HTTP would hand its query and form to anyone on the way.
bool IsPlainHttpScheme(const std::string& scheme);

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

// The parts of a "multipart/form-data" request body: each part a header text and either a
// text body or a data body (the data wins when both are set). Plain values of the main thread.
class CMimeMultiPart {
public:
    virtual ~CMimeMultiPart() = default;

    std::string header;
    std::string text;
    std::optional<std::string> data;

    const std::string& Body() const { return data ? *data : text; }
};

using MimePartPtr = std::shared_ptr<CMimeMultiPart>;

MimePartPtr MakeMimeTextPart(std::string header, std::string text);
MimePartPtr MakeMimeDataPart(std::string header, std::string data);

// Appends the body to out: per part the delimiter line "--" + boundary, the header, a blank
// line and the body; then the closing delimiter. Returns the boundary for the request's
// "Content-Type": the current time in seconds, in decimal, with "-1", "-2", … added when a
// part's own bytes hold the delimiter (which would end that part early).
std::string WriteMultipartBody(std::string& out, const std::vector<MimePartPtr>& parts);

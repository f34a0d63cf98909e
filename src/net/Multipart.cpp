/*
 * Assembles a multipart request body: the two factories make parts with a header and a text or
 * data body, and WriteMultipartBody appends each part after a boundary that no part's header or
 * body contains.
 */
#include "net/Multipart.h"

#include <utility>

#include "core/Clock.h"

MimePartPtr MakeMimeTextPart(std::string header, std::string text) {
    auto part = std::make_shared<CMimeMultiPart>();
    part->header = std::move(header);
    part->text = std::move(text);
    return part;
}

MimePartPtr MakeMimeDataPart(std::string header, std::string data) {
    auto part = std::make_shared<CMimeMultiPart>();
    part->header = std::move(header);
    part->data = std::move(data);
    return part;
}

std::string WriteMultipartBody(std::string& out, const std::vector<MimePartPtr>& parts) {
    const std::string time = std::to_string(GetUnixTime());
    std::string boundary = time;
    const auto clashes = [&parts](const std::string& delimiter) {
        for (const MimePartPtr& part : parts)
            if (part->Body().find(delimiter) != std::string::npos ||
                part->header.find(delimiter) != std::string::npos)
                return true;
        return false;
    };
    // With the time T, T is tried first, then T-1, T-2 and so on, until no header or body holds
    // "--" plus the candidate.
    for (unsigned n = 1; clashes("--" + boundary); ++n)
        boundary = time + "-" + std::to_string(n);
    const std::string delimiter = "--" + boundary;
    for (const MimePartPtr& part : parts) {
        out += delimiter;
        out += "\r\n";
        out += part->header;
        out += "\r\n\r\n";
        out += part->Body();
        out += "\r\n";
    }
    out += delimiter;
    out += "--\r\n";
    return boundary;
}

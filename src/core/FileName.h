#pragma once

#include <string>

#include "core/CharsetKind.h"

// A path with its separator and charset kind, split into folder, name, stem and extension.
// Every search runs over bytes from the end of the path.
class CFileName {
public:
    explicit CFileName(std::string path = {}, char separator = '\\')
        : CFileName(std::move(path), separator, GetCharsetKind()) {}
    // A path in another charset than the engine's.
    CFileName(std::string path, char separator, CharsetKind charset)
        : path(std::move(path)), separator(separator), charset(charset) {}
    virtual ~CFileName() = default;

    const std::string& GetPath() const { return path; }
    void SetPath(std::string value) { path = std::move(value); }
    char GetSeparator() const { return separator; }
    CharsetKind GetCharset() const { return charset; }

    std::string GetDirectory() const;
    std::string GetDirectoryWithSeparator() const;
    std::string GetFileName() const;
    std::string GetStem() const;
    std::string GetExtension() const;
    std::string GetPathWithoutExtension() const;

protected:
    std::string path;
    char separator;
    CharsetKind charset;
};

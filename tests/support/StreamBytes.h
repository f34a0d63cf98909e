#pragma once

// Whole contents, as the file tests compare them.

#include <fstream>
#include <iterator>
#include <string>

#include "core/FileSystem.h"

// Everything left in the stream.
inline std::string ReadAll(IFileStream& stream) {
    std::string bytes;
    char buffer[64];
    while (size_t n = stream.Read(buffer, sizeof buffer))
        bytes.append(buffer, n);
    return bytes;
}

// The bytes of a file of the machine (empty when it cannot be read).
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

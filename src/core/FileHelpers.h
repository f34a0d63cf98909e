#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "core/CharsetKind.h"
#include "core/FileSystem.h"

// File-system helpers over the process's file system border. Paths are engine paths in
// `kind`; "/" and "\" both separate folders.

// Makes path the folder against which relative paths are resolved. True on failure (no such
// folder): the current folder stays.
[[nodiscard]] bool SetCurrentFolder(const std::string& path, CharsetKind kind);

// Creates every missing folder of path, then creates (or truncates) the file for writing.
// True on failure; on success the open stream goes to *out when out is given.
[[nodiscard]] bool CreateFileAndFolders(const std::string& path, std::unique_ptr<IFileStream>* out,
                                        CharsetKind kind);
// The same, returning the open stream or null.
std::unique_ptr<IFileStream> CreateFileAndFolders(const std::string& path, CharsetKind kind);

// Writes the whole file: the bytes go under the name with ".tmp" added (folders made as
// needed), which is then renamed over `path`, so a failed write never leaves a cut-short file
// under the real name nor spoils the file that was there. True on failure (nothing changed).
[[nodiscard]] bool WriteFileReplacing(const std::string& path, const void* data, size_t size,
                                      CharsetKind kind);

// Removes the file when it can; a file that is not there, or stays, is not reported.
void RemoveFile(const std::string& path, CharsetKind kind);

// The file's last modification as seconds since 1970, or 0 when it cannot be read; out,
// when given, receives it as local broken-down time (with the real daylight-saving flag).
int64_t GetFileModifiedTime(const std::string& path, std::tm* out, CharsetKind kind);

// Index of the first byte at or after start that is one of set[0..setSize), or -1 (also for
// an empty set or a start at or past the length).
int64_t FindFirstOfBytes(const char* text, size_t length, size_t start, const char* set, size_t setSize);

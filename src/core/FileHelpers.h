#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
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

// Writes the whole file: the bytes go to a new temporary file beside it (TemporaryNameFor,
// created exclusively, folders made as needed), flushed to the disk, which is then renamed over
// `path`, and the folder is flushed too. So a failed or killed write never leaves a cut-short
// file under the real name nor spoils the file that was there, and two processes writing the
// same file at once never write into one temporary file: the last rename wins, whole. A name
// that is a symbolic link is written through: the file it leads to is replaced (its temporary
// file beside it) and the link stays; a name (or target) that holds anything but a regular
// file is not written. True on failure (nothing changed). Before its own temporary file is
// made, the temporary files of the same name whose writers are gone (killed while writing)
// are removed; a live writer's file, however old, is left to it, and so is every file that
// TemporaryNameFor did not name. The folder is listed to find them at the border's first
// write there and again only once another hand has changed it (see TemporaryFileRecord.h),
// so a write costs the same in a folder of a hundred thousand files.
// `reason`, when given, receives why a failed write failed, in words a player reads (empty when
// nothing tells). `inPlace`, when given, is called as soon as the new file has the name, before
// the folder is flushed (which a slow disk may take seconds over): from then on only a power cut
// could bring the old file back. It is the engine's own writing (core/StopRequest.h:
// CEngineWriting).
[[nodiscard]] bool WriteFileReplacing(const std::string& path, const void* data, size_t size,
                                      CharsetKind kind, std::string* reason = nullptr,
                                      const std::function<void()>& inPlace = {});
// The lock that WriteFileReplacing takes on the folder holding `path` around each rename
// (IFileSystem::LockFolder): whoever holds it knows that no write renames a file into that
// folder meanwhile. Null when another process kept it for seconds.
std::unique_ptr<IFileLock> LockFolderOf(const std::string& path, CharsetKind kind);

// No limit on the length of a name (see IFileSystem::NameLimit).
constexpr size_t kNoNameLimit = std::numeric_limits<size_t>::max();

// A new name for a temporary file of `path`: path + ".orvante-" + 16 hexadecimal digits of
// random bits + ".tmp", a form that no other program gives its files, so that clearing what
// killed writers left never takes another program's file. Each call draws new bits, so
// processes (forked ones too) hardly ever meet on one name, and exclusive creation settles it
// when they do. Where that would take the name (in UTF-8) past `nameLimit` bytes, the copy of
// the file's name before ".orvante-" is cut short on a character of `kind`, so that any name
// the file system takes can be written. (Two long names that begin alike then share the
// form, and a write of either clears the other's abandoned temporary files: only files of
// killed writers of the engine's own.)
std::string TemporaryNameFor(const std::string& path, CharsetKind kind = UTF_8,
                             size_t nameLimit = kNoNameLimit);
// Whether `entry`, a name in a folder, is a name that TemporaryNameFor gives the temporary
// files of the file called `name` in that folder (with the same kind and limit).
bool IsTemporaryNameOf(const std::string& entry, const std::string& name, CharsetKind kind = UTF_8,
                       size_t nameLimit = kNoNameLimit);

// Whether a new file can be made in the folder: one is created under a temporary name and
// removed again.
bool IsFolderWritable(const std::string& folder, CharsetKind kind);

// Removes the file when it can; a file that is not there, or stays, is not reported.
void RemoveFile(const std::string& path, CharsetKind kind);

// The file's last modification as seconds since 1970, or 0 when it cannot be read; out,
// when given, receives it as local broken-down time (with the real daylight-saving flag).
int64_t GetFileModifiedTime(const std::string& path, std::tm* out, CharsetKind kind);

// Index of the first byte at or after start that is one of set[0..setSize), or -1 (also for
// an empty set or a start at or past the length).
int64_t FindFirstOfBytes(const char* text, size_t length, size_t start, const char* set, size_t setSize);

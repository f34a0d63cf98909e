#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/CharsetKind.h"
#include "core/FileSystem.h"

// A readable file. Plain disk files are opened through the process's file system border;
// pack entries and aliased names (CPackFile, COrvantePackFile) are files of the same
// interface, so loaders never choose the kind.
class CFile {
public:
    CFile();
    virtual ~CFile();

    // A new object of the same class; with copyState it shares this one's open stream
    // (closed when the last sharer lets it go), its path and its name charset.
    virtual std::shared_ptr<CFile> Clone(bool copyState);
    virtual CharsetKind GetNameCharset() const { return nameCharset; }
    virtual void SetNameCharset(CharsetKind kind) { nameCharset = kind; }
    // True on failure, also for anything that is no regular file, which is not waited on
    // (IFileSystem::OpenRead): a FIFO or a device is unusable as a missing file is.
    [[nodiscard]] virtual bool Open(const std::string& name);
    // Open through IFileSystem::OpenReadRegular. True on failure.
    [[nodiscard]] bool OpenRegular(const std::string& name);
    // Bytes read; 0 when closed.
    virtual size_t Read(void* buffer, size_t count);
    // origin 0 start, 1 current, 2 end; 0 on success, -1 when not open.
    virtual int Seek(int64_t offset, int origin);
    // The position or -1.
    virtual int64_t Tell();
    // The size in bytes or -1.
    virtual int64_t GetSize();
    // 0 on success, -1 when nothing was open.
    virtual int Close();
    virtual std::string GetPath() const { return path; }

    bool IsOpen() const { return stream != nullptr; }

protected:
    CharsetKind nameCharset;
    std::shared_ptr<IFileStream> stream;
    std::string path;
};

using FilePtr = std::shared_ptr<CFile>;

// The factory through which image, sound and font loaders open files.
class CFileFactory {
public:
    virtual ~CFileFactory() = default;
    virtual FilePtr Create() { return std::make_shared<CFile>(); }
};

// The most bytes that the engine reads whole of a file it takes as text: a script (text or
// compiled), tag.ini, a Lua file that a script includes. The largest scripts of real games
// hold a few MiB; a larger file is refused from its size alone, so that a file that is not
// what its name says (a disk image, a huge sparse file) costs neither time nor memory.
inline constexpr int64_t kMaxTextFileSize = int64_t(64) << 20;
// The most that a CMemory holds, and what ReadWholeFile reads when no bound is given.
inline constexpr int64_t kMaxMemoryFileSize = int64_t(UINT32_MAX);

// Reads a whole open file from its start; null on failure, and at once, before a byte is read or
// any memory taken, when the file holds more than `limit` bytes.
class CMemory;
std::shared_ptr<CMemory> ReadWholeFile(CFile& file, int64_t limit = kMaxMemoryFileSize);
// The same into `bytes`, whose terminating zero then follows the file's bytes. True on failure.
[[nodiscard]] bool ReadWholeFile(CFile& file, int64_t limit, std::string& bytes);

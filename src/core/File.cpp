/*
 * Reads files through a shared IFileStream that the process's file system opens. Each open
 * replaces the current stream. Read, seek, tell and size calls forward to that stream, or give 0
 * or -1 when nothing is open. ReadWholeFile seeks to the start, checks the size against a limit,
 * then reads in a loop until it has every byte.
 */
#include "core/File.h"

#include <algorithm>

#include "core/Memory.h"

CFile::CFile() : nameCharset(GetCharsetKind()) {}

// The stream is shared with clones; dropping this object's reference closes it only when
// no clone still holds it.
CFile::~CFile() = default;

std::shared_ptr<CFile> CFile::Clone(bool copyState) {
    auto copy = std::make_shared<CFile>();
    if (copyState) {
        copy->nameCharset = nameCharset;
        copy->stream = stream;
        copy->path = path;
    }
    return copy;
}

bool CFile::Open(const std::string& name) {
    // Closing first means that a failed open leaves the object closed rather than still on its old
    // file.
    if (IsOpen()) Close();
    std::unique_ptr<IFileStream> opened = GetFileSystem()->OpenRead(name, nameCharset);
    if (!opened) return true;
    stream = std::move(opened);
    path = name;
    return false;
}

bool CFile::OpenRegular(const std::string& name) {
    if (IsOpen()) Close();
    FileIdentity identity;
    OpenFailure failure = OpenFailure::NONE;
    // The identity and failure details that this call fills in are not kept.
    std::unique_ptr<IFileStream> opened =
        GetFileSystem()->OpenReadRegular(name, nameCharset, identity, failure);
    if (!opened) return true;
    stream = std::move(opened);
    path = name;
    return false;
}

size_t CFile::Read(void* buffer, size_t count) {
    if (!stream || buffer == nullptr || count == 0) return 0;
    return stream->Read(buffer, count);
}

int CFile::Seek(int64_t offset, int origin) {
    if (!stream) return -1;
    return stream->Seek(offset, origin) ? -1 : 0;
}

int64_t CFile::Tell() { return stream ? stream->Tell() : -1; }

int64_t CFile::GetSize() {
    if (!stream) return -1;
    const int64_t position = stream->Tell();
    // The size is found by seeking to the end (origin 2) and reading the position there.
    if (position < 0 || stream->Seek(0, 2)) return -1;
    const int64_t size = stream->Tell();
    // Back to where it was: the stream has just been there, so this does not fail.
    (void)stream->Seek(position, 0);
    return size;
}

int CFile::Close() {
    if (!stream) return -1;
    stream.reset();
    path.clear();
    return 0;
}

namespace {

// The size of a file that may be read whole within `limit`; -1 when it may not (or has none).
int64_t WholeSize(CFile& file, int64_t limit) {
    if (file.Seek(0, 0) != 0) return -1;
    const int64_t size = file.GetSize();
    // The bound is never above kMaxMemoryFileSize, so the size always fits the uint32_t that
    // MakeMemory takes. For example, with limit kMaxTextFileSize a 70 MiB file gives -1.
    return size >= 0 && size <= std::min(limit, kMaxMemoryFileSize) ? size : -1;
}

[[nodiscard]] bool ReadAll(CFile& file, uint8_t* buffer, size_t size) {
    for (size_t total = 0; total < size;) {
        const size_t got = file.Read(buffer + total, size - total);
        // A stream that ends before size bytes counts as a failure, not as a short result.
        if (got == 0) return true;
        total += got;
    }
    return false;
}

} // namespace

std::shared_ptr<CMemory> ReadWholeFile(CFile& file, int64_t limit) {
    const int64_t size = WholeSize(file, limit);
    if (size < 0) return nullptr;
    auto memory = MakeMemory(static_cast<uint32_t>(size));
    if (ReadAll(file, memory->GetData(), static_cast<size_t>(size))) return nullptr;
    return memory;
}

bool ReadWholeFile(CFile& file, int64_t limit, std::string& bytes) {
    const int64_t size = WholeSize(file, limit);
    if (size < 0) return true;
    bytes.assign(static_cast<size_t>(size), '\0');
    return ReadAll(file, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <list>

#include "core/Memory.h"

// A growable byte stream of CMemory chunks for writing, with one attached buffer for
// reading. One position field serves both: the count of bytes written while writing, the
// read position while reading. The archive sets the position directly to seek.
class CBinaryStream {
public:
    static constexpr uint32_t kMinimumChunkSize = 1024;

    virtual ~CBinaryStream() { Reset(); }

    void Write(const void* bytes, size_t n);
    void WriteBytes(const void* bytes, size_t n) { Write(bytes, n); }

    // Copies n bytes from the read buffer at the position and advances; when fewer than n
    // bytes remain (or there is no read buffer) copies nothing and returns true.
    [[nodiscard]] bool Read(void* destination, size_t n);

    // Joins all chunks into one new buffer, which also becomes the read buffer; empty
    // pointer when nothing was written.
    MemoryPtr Flatten();

    void Attach(MemoryPtr memory);
    void Reset();

    const MemoryPtr& GetReadBuffer() const { return readBuffer; }
    // Bytes left between the position and the end of the read buffer.
    uint32_t Remaining() const;

    const std::list<MemoryPtr>& GetChunks() const { return chunks; }

    uint32_t position = 0;

private:
    std::list<MemoryPtr> chunks;
    MemoryPtr readBuffer;
    uint32_t used = 0;
    uint32_t free = 0;
};

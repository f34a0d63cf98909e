/*
 * Writing appends to a list of chunks, filling the last until free reaches zero and then adding a
 * larger one. Reading works on one buffer, set by Attach or by Flatten, which copies every chunk
 * into it. Flatten leaves position at the count written, so Remaining is 0 until the position is
 * set.
 */
#include "core/BinaryStream.h"

#include <algorithm>
#include <cstring>

void CBinaryStream::Write(const void* bytes, size_t n) {
    auto source = static_cast<const uint8_t*>(bytes);
    while (n != 0) {
        if (free == 0) {
            // Each new chunk at least doubles what the previous one held.
            uint64_t size = uint64_t(used) * 2;
            // The size also covers all the bytes still to write and at least 1024, capped at
            // UINT32_MAX: a first write of 10 bytes makes a 1024-byte chunk, and the next chunk is
            // 2048.
            size = std::max<uint64_t>(size, n);
            size = std::max<uint64_t>(size, kMinimumChunkSize);
            size = std::min<uint64_t>(size, UINT32_MAX);
            chunks.push_back(MakeMemory(static_cast<uint32_t>(size)));
            used = 0;
            free = static_cast<uint32_t>(size);
        }
        const uint32_t take = static_cast<uint32_t>(std::min<size_t>(n, free));
        std::memcpy(chunks.back()->GetData() + used, source, take);
        source += take;
        n -= take;
        position += take;
        used += take;
        free -= take;
    }
}

uint32_t CBinaryStream::Remaining() const {
    if (!readBuffer || position >= readBuffer->GetSize()) return 0;
    return readBuffer->GetSize() - position;
}

bool CBinaryStream::Read(void* destination, size_t n) {
    // Compare against what remains, so a huge n cannot wrap the sum.
    if (!readBuffer || n > Remaining()) return true;
    if (n != 0) std::memcpy(destination, readBuffer->GetData() + position, n);
    position += static_cast<uint32_t>(n);
    return false;
}

MemoryPtr CBinaryStream::Flatten() {
    if (chunks.empty()) return nullptr;
    if (free != 0) {
        // Shrinking the last chunk to what was written keeps its unused tail out of the total and
        // the copy.
        chunks.back()->Shrink(used);
        free = 0;
    }
    uint64_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk->GetSize();
    if (total == 0 || total > UINT32_MAX) return nullptr;
    auto result = MakeMemory(static_cast<uint32_t>(total));
    uint8_t* out = result->GetData();
    for (const auto& chunk : chunks) {
        std::memcpy(out, chunk->GetData(), chunk->GetSize());
        out += chunk->GetSize();
    }
    readBuffer = result;
    return result;
}

void CBinaryStream::Attach(MemoryPtr memory) {
    Reset();
    readBuffer = std::move(memory);
    position = 0;
}

void CBinaryStream::Reset() {
    chunks.clear();
    readBuffer.reset();
    position = 0;
    used = 0;
    free = 0;
}

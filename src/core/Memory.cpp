/*
 * Allocates zero-filled shared arrays, each wrapped as a window covering all of it.
 */
#include "core/Memory.h"

#include <cstring>

MemoryPtr MakeMemory(uint32_t size) {
    // make_shared<T[]>(n) value-initialises, so the bytes are zero.
    return std::make_shared<CMemory>(std::make_shared<uint8_t[]>(size), 0, size);
}

MemoryPtr MakeMemory(const void* bytes, uint32_t size) {
    auto memory = MakeMemory(size);
    // Skipped for size 0, so `bytes` may then be null.
    if (size != 0) std::memcpy(memory->GetData(), bytes, size);
    return memory;
}

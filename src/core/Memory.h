#pragma once

#include <cstdint>
#include <memory>

// A window (offset, size) on a shared byte array: the unit in which loaded files, pack
// indexes, finished archives, save images and network messages are handed on. Several
// CMemory values may share one array; it is freed with the last of them.
class CMemory {
public:
    CMemory(std::shared_ptr<uint8_t[]> array, uint32_t offset, uint32_t size)
        : array(std::move(array)), offset(offset), size(size) {}
    virtual ~CMemory() = default;

    uint8_t* GetData() const { return array.get() + offset; }
    uint32_t GetSize() const { return size; }
    uint32_t GetOffset() const { return offset; }
    const std::shared_ptr<uint8_t[]>& GetArray() const { return array; }

    // Shrinks the window; a larger size than the current one is ignored.
    void Shrink(uint32_t newSize) {
        if (newSize < size) size = newSize;
    }

private:
    std::shared_ptr<uint8_t[]> array;
    uint32_t offset;
    uint32_t size;
};

using MemoryPtr = std::shared_ptr<CMemory>;

// A new buffer of `size` zero bytes at offset 0.
MemoryPtr MakeMemory(uint32_t size);

// A new buffer holding a copy of `size` bytes.
MemoryPtr MakeMemory(const void* bytes, uint32_t size);

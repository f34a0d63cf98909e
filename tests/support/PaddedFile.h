#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "core/File.h"

// A file of `size` bytes, each `fill` but for `bytes` at `offset`, that counts what is read of it
// (from any thread: a decoder's too). It stands for a huge sparse file without the disk, so that
// a test of a reader's bound can tell how much was read, and whether anything was.
class CPaddedFile : public CFile {
public:
    CPaddedFile(int64_t size, int64_t offset = 0, std::string bytes = {}, char fill = 0)
        : size(size), offset(offset), bytes(std::move(bytes)), fill(fill) {}
    size_t Read(void* out, size_t count) override {
        const size_t n = size_t(std::clamp<int64_t>(size - position, 0, int64_t(count)));
        std::memset(out, fill, n);
        const int64_t from = std::max(position, offset);
        const int64_t to = std::min(position + int64_t(n), offset + int64_t(bytes.size()));
        if (from < to)
            std::memcpy(static_cast<char*>(out) + (from - position), bytes.data() + (from - offset),
                        size_t(to - from));
        position += int64_t(n);
        bytesRead += int64_t(n);
        return n;
    }
    int Seek(int64_t to, int origin) override {
        position = (origin == 0 ? 0 : origin == 1 ? position : size) + to;
        return 0;
    }
    int64_t Tell() override { return position; }
    int64_t GetSize() override { return size; }

    std::atomic<int64_t> bytesRead{0};

private:
    const int64_t size;
    const int64_t offset;
    const std::string bytes;
    const char fill;
    int64_t position = 0;
};

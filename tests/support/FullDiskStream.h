#pragma once

// A file stream on a disk that is filling up, for the tests of what a full disk does to a save.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/FileSystem.h"

// Takes `room` more bytes and then none, as a file on a disk that is full once they are written.
class FullDiskStream final : public IFileStream {
public:
    FullDiskStream(std::unique_ptr<IFileStream> real, size_t room) : real(std::move(real)), room(room) {}
    size_t Read(void* buffer, size_t count) override { return real->Read(buffer, count); }
    size_t Write(const void* buffer, size_t count) override {
        const size_t taken = real->Write(buffer, std::min(count, room));
        room -= taken;
        return taken;
    }
    bool Seek(int64_t offset, int origin) override { return real->Seek(offset, origin); }
    int64_t Tell() override { return real->Tell(); }
    bool Flush() override { return real->Flush(); }

private:
    std::unique_ptr<IFileStream> real;
    size_t room;
};

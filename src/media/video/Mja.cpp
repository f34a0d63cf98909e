#include "media/video/Mja.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "core/Clock.h"
#include "core/LittleEndian.h"

namespace {

constexpr size_t kHeaderSize = 8;

// Reads a u32 at an absolute position. True when the file does not hold four bytes there.
bool ReadSize(CFile& file, uint64_t position, uint32_t& value) {
    uint8_t bytes[4];
    if (file.Seek(int64_t(position), 0) != 0 || file.Read(bytes, 4) != 4) return true;
    value = ReadLe32(bytes);
    return false;
}

} // namespace

CMja::CMja() : jpg(std::make_shared<CJpg>()) {}

CMja::~CMja() = default;

bool CMja::Open(const SurfacePtr& newTarget, const FilePtr& newFile, bool newLoop) {
    target = newTarget;
    file = newFile;
    loop = newLoop;
    startTime = 0;
    playing = false;
    frames.clear();
    if (!target || !file) return true;

    uint8_t header[kHeaderSize];
    if (file->Seek(0, 0) != 0 || file->Read(header, 4) != 4 || std::memcmp(header, "MJA", 3) != 0)
        return true;
    flags = header[3];
    if (file->Read(header + 4, 4) != 4) return true;
    framesPerSecond = ReadLe32(header + 4);

    ScanFrames();
    // Nothing to show: refused, so the caller reports it instead of showing an empty layer.
    if (frames.empty()) return true;
    playing = true;
    DrawFrame(0);
    return false;
}

void CMja::ScanFrames() {
    const int64_t fileSize = file->GetSize();
    if (fileSize < int64_t(kHeaderSize)) return;
    const uint64_t end = uint64_t(fileSize);
    uint32_t largest = 0, largestAlpha = 0;
    uint64_t position = kHeaderSize;
    // Every size is checked against what is left of the file before it is trusted, so no entry
    // reaches past the end and the buffers never exceed the file. The decoder takes int sizes.
    while (end - position >= 4) {
        Frame frame;
        if (ReadSize(*file, position, frame.size)) break;
        frame.offset = position + 4;
        if (frame.size > end - frame.offset || frame.size > uint32_t(INT_MAX)) break;
        position = frame.offset + frame.size;
        if (HasAlpha()) {
            if (end - position < 4 || ReadSize(*file, position, frame.alphaSize)) break;
            position += 4;
            if (frame.alphaSize > end - position || frame.alphaSize > uint32_t(INT_MAX)) break;
            position += frame.alphaSize;
        }
        frames.push_back(frame);
        largest = std::max(largest, frame.size);
        largestAlpha = std::max(largestAlpha, frame.alphaSize);
    }
    jpegBuffer.assign(largest, 0);
    alphaBuffer.assign(largestAlpha, 0);
}

void CMja::DrawFrame(size_t n) {
    if (n >= frames.size()) return;
    const Frame& frame = frames[n];
    // Too short for a JPEG: broken like any frame the decoder refuses.
    if (frame.size == 0) return;
    if (file->Seek(int64_t(frame.offset), 0) != 0 || file->Read(jpegBuffer.data(), frame.size) != frame.size)
        return;
    const uint8_t* alpha = nullptr;
    if (HasAlpha()) {
        // A frame with an empty alpha JPEG is broken like any other undecodable alpha: the
        // decoder is given a pointer, so it fails the frame rather than drawing it opaque.
        static const uint8_t kNoBytes = 0;
        alpha = frame.alphaSize ? alphaBuffer.data() : &kNoBytes;
        if (frame.alphaSize != 0 && (file->Seek(int64_t(frame.offset + frame.size + 4), 0) != 0 ||
                                     file->Read(alphaBuffer.data(), frame.alphaSize) != frame.alphaSize))
            return;
    }
    (void)jpg->LoadFromMemory(target, jpegBuffer.data(), int(frame.size), alpha, int(frame.alphaSize));
}

uint64_t CMja::DueFrame(uint64_t elapsed) const {
    // floor(elapsed x rate / 1000) in whole numbers: exact at every frame boundary, and it
    // saturates instead of wrapping for a huge rate or a long run.
    const uint64_t seconds = elapsed / 1000;
    if (framesPerSecond != 0 && seconds > UINT64_MAX / framesPerSecond - 1) return UINT64_MAX;
    return seconds * framesPerSecond + (elapsed % 1000) * framesPerSecond / 1000;
}

void CMja::Update() {
    if (!playing) return;
    const uint64_t now = GetTimeMs();
    if (startTime == 0) {
        // Frame 0 went into the target at open; the clock starts with the first drawn frame.
        startTime = now;
        return;
    }
    const size_t last = frames.size() - 1;
    uint64_t due = DueFrame(now > startTime ? now - startTime : 0);
    bool finished = false;
    // A rate of 0 never moves on from frame 0, so such a video never ends.
    if (framesPerSecond != 0 && due >= last) {
        if (loop)
            startTime = now;
        else
            finished = true;
        due = last;
    }
    DrawFrame(size_t(due));
    if (!finished) return;
    playing = false;
    // Last: the finish function may release this video. A copy runs, since it may also replace
    // itself.
    if (finish) {
        FinishCallback callback = finish;
        callback();
    }
}

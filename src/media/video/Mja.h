#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "media/Jpg.h"
#include "media/VideoLayer.h"

// Motion-JPEG video (".mja"): JPEG frames at a whole number of frames per second, each
// optionally followed by a grayscale JPEG that is its alpha channel. All integers little-endian:
//   "MJA", flags (bit 0: every frame carries an alpha JPEG), u32 frames per second, then frames
//   up to the end of the file: u32 size S, S bytes of JPEG [, u32 size A, A bytes of JPEG].
// There is no index: Open scans the file once and keeps a table of the frames that lie wholly
// inside it; a frame cut off by the end of the file, and everything after, is left out.
//
// Everything runs on the main thread. Each Update decodes the frame due now straight into the
// target (frames are never decoded ahead, so a slow machine drops the frames it was too late
// for). A rate of 0 shows frame 0 for ever. The file is read only by absolute seeks, so another
// reader may have moved it in between.
class CMja : public IVideoLayer {
public:
    CMja();
    ~CMja() override;
    CMja(const CMja&) = delete;
    CMja& operator=(const CMja&) = delete;

    // True on failure: not an ".mja" file, a header cut short, or no whole frame.
    [[nodiscard]] bool Open(const SurfacePtr& target, const FilePtr& file, bool loop) override;
    void Update() override;
    bool IsPlaying() override { return playing; }
    // Frames are never skipped by choice: the threshold means nothing here.
    void SetSkipThreshold(int) override {}
    void SetFinishCallback(FinishCallback callback) override { finish = std::move(callback); }

    size_t GetFrameCount() const { return frames.size(); }

private:
    struct Frame {
        uint64_t offset = 0; // of the colour JPEG
        uint32_t size = 0;
        uint32_t alphaSize = 0; // 0 without alpha
    };

    // Scans the frames after the header into the table and sizes the buffers.
    void ScanFrames();
    // Reads frame n and decodes it into the target; a frame that cannot be read or decoded
    // leaves the target as the decoder left it.
    void DrawFrame(size_t n);
    // The frame due `elapsed` milliseconds after the start, not limited to the table.
    uint64_t DueFrame(uint64_t elapsed) const;
    bool HasAlpha() const { return (flags & 1) != 0; }

    std::shared_ptr<CJpg> jpg;
    SurfacePtr target;
    FilePtr file;
    uint8_t flags = 0;
    std::vector<Frame> frames;
    bool loop = false;
    FinishCallback finish;
    uint64_t startTime = 0;
    uint32_t framesPerSecond = 0;
    bool playing = false;
    std::vector<uint8_t> jpegBuffer;
    std::vector<uint8_t> alphaBuffer;
};

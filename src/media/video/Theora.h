#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include "media/VideoLayer.h"
#include "media/video/YCbCrConvert.h"

// An Ogg Theora video (".ogv") in a layer. A decode thread reads the file and decodes one frame
// ahead of the one shown; Update converts the frame due now into the target surface and asks
// for the next, dropping frames undecoded up to the next key frame when playback lags beyond
// the skip threshold. Other streams in the file (sound) are ignored. A Theora file beside the
// video named like it with "_m" before the extension (movie_m.ogv for movie.ogv) gives the
// alpha channel as its luma, frame by frame; one whose picture size differs is not used.
//
// Frame n is due from n x the frame period after the first Update on, and is shown from the
// first Update at or after that time. The end comes when the last frame's period has passed:
// that Update closes the video and calls the finish function once. A looping video starts
// again at its first frame without a break in the frame numbers, and ends only with Close.
//
// Threading contract: the public operations run on the main thread (IVideoLayer). Each open
// video has one decode thread (its alpha companion a second one, with state of its own). The
// state mutex guards `finished`, `newFrame`, `hasFrame`, `decodedIndex` and `targetIndex`,
// and is held only through CStateLock; every change of them wakes all waiters. The decode
// thread alone uses the file and the Ogg states while it runs. The decoder and the frame
// buffer it hands out are handed back and forth by the indexes: the decode thread decodes
// only while decodedIndex < targetIndex, and the main thread copies the frame out of the
// buffer only while decodedIndex == targetIndex (or after the thread has ended), raising
// targetIndex after the copy and converting the copy while the next frame is decoded. Close
// joins the thread before anything it used is freed.
class CTheora : public IVideoLayer {
public:
    static std::shared_ptr<CTheora> Create();
    CTheora();
    ~CTheora() override;
    CTheora(const CTheora&) = delete;
    CTheora& operator=(const CTheora&) = delete;

    [[nodiscard]] bool Open(const SurfacePtr& target, const FilePtr& file, bool loop) override;
    void Update() override;
    // True from a successful Open until the Update that ends it, or Close.
    bool IsPlaying() override;
    void SetSkipThreshold(int milliseconds) override;
    void SetFinishCallback(FinishCallback callback) override;
    // Stops the decode thread and frees the decoder and the Ogg states; the alpha companion
    // goes with them. Harmless when nothing is open.
    virtual void Close();

    // The name of the alpha companion of a video file: "_m" between stem and extension.
    static std::string CompanionPath(const std::string& path);

private:
    class CStateLock;

    // Reads the file from its start up to the three headers of its Theora stream and makes
    // the decoder (and the target surface, when there is one); true when they are not within
    // the first 16 MiB. Called on a closed video.
    [[nodiscard]] bool ReadHeaders();
    // True at the end of the file: reads up to `chunk` more bytes into the sync state.
    [[nodiscard]] bool ReadChunk(size_t chunk);
    // Feeds the stream state the next page of the Theora stream; true at the end of the file,
    // or when 16 MiB more hold no page.
    [[nodiscard]] bool PumpPage();
    void OpenCompanion();
    void Start();
    void DecodeThread();
    // The decoder's current frame, its visible rectangle and subsampling.
    [[nodiscard]] bool CurrentPicture(YCbCrPicture& picture);
    // The companion's frame for this video's `index`, once it has one; null otherwise.
    const YCbCrPicture* CompanionPicture(int64_t index, YCbCrPicture& storage);
    void FreeStates();
    // Copies the decoder's frame `index` (and the companion's) for ConvertCopy; true on failure.
    [[nodiscard]] bool CopyFrame(int64_t index);
    void ConvertCopy();

    SurfacePtr target;
    FilePtr file;
    bool loop = false;
    FinishCallback finish;
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool syncReady = false;
    bool streamReady = false;
    th_info info{};
    double msPerFrame = 0;
    int skipThreshold = -1;
    int largestSkip = 0;
    th_dec_ctx* decoder = nullptr;
    std::thread thread;
    uint64_t startTime = 0; // the clock at the first Update; 0 before
    // Guarded by mutex.
    bool finished = false;
    bool newFrame = false;
    bool hasFrame = false; // some frame has been decoded since Open
    int64_t decodedIndex = -1;
    int64_t targetIndex = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<CTheora> companion;
    // Main thread only: the frame being shown, out of the decoders' hands.
    YCbCrFrame frameCopy;
    YCbCrFrame alphaCopy;
    bool alphaCopied = false;
};

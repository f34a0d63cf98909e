#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/WindowVideo.h"

struct _GstElement;
struct _GstBus;
struct _GstSample;

// The full-window movie over GStreamer: a playbin whose pictures go to an appsink as B, G, R, x
// frames (at most one waiting, older ones dropped) and whose sound goes to GStreamer's own
// audio output, not to the engine's mixer.
//
// Threading: every call comes from the main thread. GStreamer demuxes, decodes and keeps the
// clock on threads of its own; this object has no main loop and no thread: Poll drains the
// bus without blocking and takes the newest picture from the appsink without waiting. Only
// Open waits, for the first picture, and never longer than the preroll time-out, so a file
// that no installed plug-in can play fails instead of hanging. A frame handed out holds its
// own reference on the picture, so it stays valid whatever the pipeline does meanwhile.
class CGstWindowVideo : public IWindowVideo {
public:
    // Where the movie's sound goes: the system's audio output, or nowhere (tests run without
    // a sound server).
    enum class AudioOutput { System, Discard };

    explicit CGstWindowVideo(AudioOutput audio = AudioOutput::System, int prerollTimeoutMs = 5000);
    ~CGstWindowVideo() override;
    CGstWindowVideo(const CGstWindowVideo&) = delete;
    CGstWindowVideo& operator=(const CGstWindowVideo&) = delete;

    [[nodiscard]] bool Open(const std::string& path, int volume, int kind) override;
    void Close() override;
    bool IsOpen() override { return pipeline != nullptr; }
    void Poll() override;
    std::unique_ptr<CFrame> FrameAccess() override;

    // The gain the open movie's sound plays at, as a linear factor (1 full, 0 silent); -1
    // when nothing is open.
    double GetLinearVolume() const;

private:
    // The volume per mille as the sound players turn it into decibels; silence for 0 or less.
    void SetVolume(int volume);
    // Takes every picture waiting in the appsink, keeping the last.
    void TakeNewestSample();
    // Logs, for a movie that failed to start, the movie's path and `what` befell it (the
    // predicate of the sentence), then the first error on the bus.
    void LogBusError(const std::string& what, const std::string& path);

    AudioOutput audio;
    int prerollTimeoutMs;
    _GstElement* pipeline = nullptr;
    // The appsink, owned by the pipeline.
    _GstElement* videoSink = nullptr;
    _GstBus* bus = nullptr;
    _GstSample* newest = nullptr;
    uint64_t serial = 0;
};

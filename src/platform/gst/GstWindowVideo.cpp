#include "platform/gst/GstWindowVideo.h"

#include <gst/app/gstappsink.h>
#include <gst/audio/streamvolume.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <sys/stat.h>

#include <mutex>

#include "core/Log.h"
#include "media/sound/SoundPlayer.h"

namespace {

// GStreamer starts once per process and is never shut down: its plug-in registry and type
// system live until the process ends. False when it could not start.
bool StartGstreamer() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error) != FALSE;
        if (!started) {
            // The machine's, not the script's: a warning beside the video tag's own message.
            LogMessage(LOG_WARNING, std::string("GStreamer を開始できません: ") +
                                        (error != nullptr ? error->message : "原因は不明です"));
        }
        g_clear_error(&error);
    });
    return started;
}

// A picture of the appsink, mapped for reading while the object lives.
class CGstFrame : public IWindowVideo::CFrame {
public:
    CGstFrame(GstSample* sample, uint64_t serial) : sample(gst_sample_ref(sample)), serial(serial) {
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstCaps* caps = gst_sample_get_caps(sample);
        mapped = buffer != nullptr && caps != nullptr && gst_video_info_from_caps(&info, caps) &&
                 gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ);
    }
    ~CGstFrame() override {
        if (mapped) gst_video_frame_unmap(&frame);
        gst_sample_unref(sample);
    }
    CGstFrame(const CGstFrame&) = delete;
    CGstFrame& operator=(const CGstFrame&) = delete;

    bool IsMapped() const { return mapped; }
    const uint8_t* Pixels() const override {
        return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    }
    int Width() const override { return GST_VIDEO_FRAME_WIDTH(&frame); }
    int Height() const override { return GST_VIDEO_FRAME_HEIGHT(&frame); }
    int Pitch() const override { return GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0); }
    uint64_t Serial() const override { return serial; }

private:
    GstSample* sample;
    uint64_t serial;
    GstVideoFrame frame{};
    bool mapped = false;
};

// An element of the given factory, or null when that plug-in is not installed.
GstElement* MakeElement(const char* factory) { return gst_element_factory_make(factory, nullptr); }

void DropFloating(GstElement* element) {
    if (element != nullptr) gst_object_unref(gst_object_ref_sink(element));
}

// Whether the stream was recognised as a still picture (a PNG, a JPEG): GStreamer shows one
// as a movie of one frame, but a picture file is not a movie.
bool IsStillPicture(GstElement* pipeline) {
    bool still = false;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!still) {
        const GstIteratorResult result = gst_iterator_next(elements, &item);
        if (result == GST_ITERATOR_RESYNC) {
            gst_iterator_resync(elements);
            continue;
        }
        if (result != GST_ITERATOR_OK) break;
        GstElement* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        if (factory != nullptr && g_strcmp0(GST_OBJECT_NAME(factory), "typefind") == 0) {
            GstCaps* found = nullptr;
            g_object_get(element, "caps", &found, nullptr);
            if (found != nullptr && gst_caps_get_size(found) > 0) {
                const gchar* type = gst_structure_get_name(gst_caps_get_structure(found, 0));
                still = g_str_has_prefix(type, "image/");
            }
            if (found != nullptr) gst_caps_unref(found);
        }
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return still;
}

} // namespace

CGstWindowVideo::CGstWindowVideo(AudioOutput audio, int prerollTimeoutMs)
    : audio(audio), prerollTimeoutMs(prerollTimeoutMs) {}

CGstWindowVideo::~CGstWindowVideo() { Close(); }

bool CGstWindowVideo::Open(const std::string& path, int volume, int /*kind*/) {
    Close();
    // GStreamer opens the file itself, blocking, and on this thread as the pipeline starts: a
    // FIFO would hold the game there for a writer that never comes. Only a regular file goes to
    // it; a name that holds nothing goes on, for GStreamer's own words on a missing file. The
    // caller says what stands there (the engine's file diagnosis).
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return true;
    if (!StartGstreamer()) return true;

    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (uri == nullptr) {
        LogMessage(LOG_WARNING, "動画 " + path + " のファイル名を URI にできません: " +
                                    (error != nullptr ? error->message : "原因は不明です"));
        g_clear_error(&error);
        return true;
    }
    GstElement* playbin = MakeElement("playbin");
    GstElement* appsink = MakeElement("appsink");
    GstElement* audioSink = MakeElement(audio == AudioOutput::System ? "autoaudiosink" : "fakesink");
    if (playbin == nullptr || appsink == nullptr || audioSink == nullptr) {
        LogMessage(LOG_WARNING, "GStreamer に playbin、appsink または音声出力のプラグインがありません");
        DropFloating(playbin);
        DropFloating(appsink);
        DropFloating(audioSink);
        g_free(uri);
        return true;
    }
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", nullptr);
    // One picture waiting at most: a main thread that falls behind gets the newest one, and
    // the decoder never waits for it.
    g_object_set(appsink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "enable-last-sample",
                 FALSE, nullptr);
    gst_caps_unref(caps);
    // Discarded sound still keeps time, as a sound card would.
    if (audio == AudioOutput::Discard) g_object_set(audioSink, "sync", TRUE, nullptr);
    g_object_set(playbin, "uri", uri, "video-sink", appsink, "audio-sink", audioSink, nullptr);
    g_free(uri);
    pipeline = GST_ELEMENT(gst_object_ref_sink(playbin));
    videoSink = appsink;
    bus = gst_element_get_bus(pipeline);
    SetVolume(volume);

    // Wait for the first picture (or the failure to get one): a missing decoder, a file that
    // is not a movie or cannot be read fails here, bounded by the time-out.
    GstStateChangeReturn result = gst_element_set_state(pipeline, GST_STATE_PAUSED);
    if (result != GST_STATE_CHANGE_FAILURE) {
        result =
            gst_element_get_state(pipeline, nullptr, nullptr, GstClockTime(prerollTimeoutMs) * GST_MSECOND);
    }
    if (result == GST_STATE_CHANGE_FAILURE || result == GST_STATE_CHANGE_ASYNC) {
        LogBusError(result == GST_STATE_CHANGE_ASYNC ? "は再生の開始に時間がかかりすぎました"
                                                     : "を再生できません",
                    path);
        Close();
        return true;
    }
    gint videoStreams = 0;
    g_object_get(pipeline, "n-video", &videoStreams, nullptr);
    if (videoStreams <= 0 || IsStillPicture(pipeline)) {
        LogMessage(LOG_WARNING, "動画 " + path + " には映像がありません");
        Close();
        return true;
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        LogBusError("を再生できません", path);
        Close();
        return true;
    }
    return false;
}

void CGstWindowVideo::LogBusError(const std::string& what, const std::string& path) {
    std::string detail;
    if (bus != nullptr) {
        if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            if (error != nullptr) detail = std::string(": ") + error->message;
            g_clear_error(&error);
            gst_message_unref(message);
        }
    }
    LogMessage(LOG_WARNING, "動画 " + path + " " + what + detail);
}

void CGstWindowVideo::SetVolume(int volume) {
    GstStreamVolume* control = GST_STREAM_VOLUME(pipeline);
    if (volume <= 0) {
        gst_stream_volume_set_volume(control, GST_STREAM_VOLUME_FORMAT_LINEAR, 0.0);
        return;
    }
    // Hundredths of a decibel, rounded as the sound players round them.
    gst_stream_volume_set_volume(control, GST_STREAM_VOLUME_FORMAT_DB, VolumeToHundredthsDb(volume) / 100.0);
}

double CGstWindowVideo::GetLinearVolume() const {
    if (pipeline == nullptr) return -1.0;
    return gst_stream_volume_get_volume(GST_STREAM_VOLUME(pipeline), GST_STREAM_VOLUME_FORMAT_LINEAR);
}

void CGstWindowVideo::Close() {
    if (newest != nullptr) {
        gst_sample_unref(newest);
        newest = nullptr;
    }
    if (pipeline == nullptr) return;
    // Going to NULL joins GStreamer's streaming threads before the pipeline is released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    bus = nullptr;
    videoSink = nullptr;
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

void CGstWindowVideo::Poll() {
    if (pipeline == nullptr) return;
    bool ended = false;
    while (!ended) {
        GstMessage* message = gst_bus_pop(bus);
        if (message == nullptr) break;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
            ended = true;
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            LogMessage(LOG_WARNING, std::string("動画の再生が止まりました: ") +
                                        (error != nullptr ? error->message : "原因は不明です"));
            g_clear_error(&error);
            ended = true;
        }
        gst_message_unref(message);
    }
    if (ended) {
        Close();
        return;
    }
    TakeNewestSample();
}

void CGstWindowVideo::TakeNewestSample() {
    GstAppSink* sink = GST_APP_SINK(videoSink);
    while (GstSample* sample = gst_app_sink_try_pull_sample(sink, 0)) {
        if (newest != nullptr) gst_sample_unref(newest);
        newest = sample;
        ++serial;
    }
}

std::unique_ptr<IWindowVideo::CFrame> CGstWindowVideo::FrameAccess() {
    if (newest == nullptr) return nullptr;
    auto frame = std::make_unique<CGstFrame>(newest, serial);
    if (!frame->IsMapped()) return nullptr;
    return frame;
}

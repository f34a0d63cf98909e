#include "media/video/Theora.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Clock.h"
#include "core/FileName.h"
#include "core/Log.h"
#include "core/TextEncoding.h"

namespace {

// Reads while looking for the headers, and while decoding.
constexpr size_t kHeaderChunk = 4096;
constexpr size_t kDecodeChunk = 65536;
// The headers of every stream come before the first frame, a few KiB each (a long comment of
// the sound's may hold a cover picture); a file whose first this many bytes do not hold the
// video's three headers is refused, however long it goes on. Pages are at most 64 KiB long, so
// as many bytes without one, later in the file, end the video as its end would.
constexpr uint64_t kMaxSearch = uint64_t(16) << 20;
// Larger coded frames are refused: the decoder would allocate several frames of this size,
// and the target surface one more, before a single packet showed whether the file is real.
constexpr uint32_t kLargestSide = 16384;
constexpr uint64_t kLargestArea = uint64_t(4096) * 4096;
// A drop skips at most a second of frames; for rates beyond any real video it stays bounded,
// since a looping file of one frame would read itself once for each.
constexpr int kLargestSkip = 1000;

} // namespace

// Holds the state mutex of one video for its lifetime; Wait releases it while blocked.
class CTheora::CStateLock {
public:
    explicit CStateLock(CTheora& video) : video(video), lock(video.mutex) {}
    CStateLock(const CStateLock&) = delete;
    CStateLock& operator=(const CStateLock&) = delete;

    template <class Ready> void Wait(Ready ready) { video.changed.wait(lock, ready); }
    void NotifyAll() { video.changed.notify_all(); }

private:
    CTheora& video;
    std::unique_lock<std::mutex> lock;
};

std::shared_ptr<CTheora> CTheora::Create() { return std::make_shared<CTheora>(); }

CTheora::CTheora() {
    // Built here, on the main thread, before any decode thread exists.
    GetYCbCrTables();
}

CTheora::~CTheora() { Close(); }

std::string CTheora::CompanionPath(const std::string& path) {
    // The engine's separator is "\" (which may hide inside a Shift_JIS character, so the path
    // class finds it); "/" and "." never appear inside a multibyte character.
    const CFileName name(path, '\\');
    std::string folder = name.GetDirectoryWithSeparator();
    std::string leaf = name.GetFileName();
    const size_t slash = leaf.rfind('/');
    if (slash != std::string::npos) {
        folder += leaf.substr(0, slash + 1);
        leaf.erase(0, slash + 1);
    }
    const size_t dot = leaf.rfind('.');
    if (dot == std::string::npos) return folder + leaf + "_m";
    return folder + leaf.substr(0, dot) + "_m" + leaf.substr(dot);
}

bool CTheora::Open(const SurfacePtr& newTarget, const FilePtr& newFile, bool newLoop) {
    Close();
    target = newTarget;
    file = newFile;
    loop = newLoop;
    if (ReadHeaders()) {
        file.reset();
        return true;
    }
    OpenCompanion();
    Start();
    return false;
}

void CTheora::FreeStates() {
    if (decoder != nullptr) th_decode_free(decoder);
    decoder = nullptr;
    if (streamReady) ogg_stream_clear(&stream);
    streamReady = false;
    if (syncReady) ogg_sync_clear(&sync);
    syncReady = false;
    th_info_clear(&info);
}

bool CTheora::ReadChunk(size_t chunk) {
    char* buffer = ogg_sync_buffer(&sync, long(chunk));
    if (buffer == nullptr) return true;
    const size_t read = file->Read(buffer, chunk);
    ogg_sync_wrote(&sync, long(read));
    return read == 0;
}

bool CTheora::ReadHeaders() {
    if (!file || file->Seek(0, 0) != 0) return true;
    ogg_sync_init(&sync);
    syncReady = true;
    th_info_init(&info);
    th_comment comment;
    th_comment_init(&comment);
    th_setup_info* setup = nullptr;
    int headers = 0;
    bool failed = false;
    uint64_t searched = 0;
    while (!failed && headers < 3) {
        if (streamReady) {
            ogg_packet packet;
            const int got = ogg_stream_packetout(&stream, &packet);
            if (got != 0) {
                // A gap or a damaged header fails; the first frame cannot come before the third.
                failed = got < 0 || th_decode_headerin(&info, &comment, &setup, &packet) <= 0;
                ++headers;
                continue;
            }
        }
        ogg_page page;
        const int found = ogg_sync_pageout(&sync, &page);
        if (found < 0) continue; // bytes skipped up to the next page
        if (found == 0) {
            failed = searched >= kMaxSearch || ReadChunk(kHeaderChunk);
            searched += kHeaderChunk;
            continue;
        }
        if (ogg_page_bos(&page)) {
            // The first stream whose first packet is a Theora header is the video; other
            // streams (sound) and later starts are left alone.
            if (streamReady) continue;
            ogg_stream_state candidate;
            ogg_stream_init(&candidate, ogg_page_serialno(&page));
            ogg_stream_pagein(&candidate, &page);
            ogg_packet packet;
            if (ogg_stream_packetout(&candidate, &packet) == 1 &&
                th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
                stream = candidate;
                streamReady = true;
                headers = 1;
            } else {
                ogg_stream_clear(&candidate);
                th_info_clear(&info);
                th_info_init(&info);
            }
            continue;
        }
        // Data before any Theora start: not a video this decoder plays.
        if (!streamReady)
            failed = true;
        else
            ogg_stream_pagein(&stream, &page); // pages of other streams are refused by serial
    }
    th_comment_clear(&comment);
    if (!failed) {
        const uint64_t area = uint64_t(info.frame_width) * info.frame_height;
        failed = info.pixel_fmt == TH_PF_RSVD || info.fps_numerator == 0 || info.fps_denominator == 0 ||
                 info.pic_width == 0 || info.pic_height == 0 || info.frame_width > kLargestSide ||
                 info.frame_height > kLargestSide || area > kLargestArea;
    }
    if (!failed && target)
        failed = target->Create(int(info.pic_width), int(info.pic_height), SURFACE_ARGB32, 0);
    if (!failed) {
        const double rate = double(info.fps_numerator) / double(info.fps_denominator);
        msPerFrame = 1000.0 / rate;
        largestSkip = int(std::min(std::ceil(rate), double(kLargestSkip)));
        decoder = th_decode_alloc(&info, setup);
        failed = decoder == nullptr;
    }
    th_setup_free(setup);
    if (failed) FreeStates();
    return failed;
}

void CTheora::OpenCompanion() {
    companion.reset();
    const std::string path = file->GetPath();
    if (path.empty()) return;
    FilePtr other = file->Clone(false);
    if (!other) return;
    other->SetNameCharset(file->GetNameCharset());
    if (other->Open(CompanionPath(path))) return;
    auto mask = Create();
    mask->file = other;
    mask->loop = loop;
    if (mask->ReadHeaders()) return;
    // Its luma is read at the video's pixel positions, so it must cover the same picture.
    if (mask->info.pic_width != info.pic_width || mask->info.pic_height != info.pic_height) {
        LogMessage(LOG_WARNING, "アルファ動画 " + ToUtf8(other->GetPath(), other->GetNameCharset()) + " は " +
                                    std::to_string(mask->info.pic_width) + " x " +
                                    std::to_string(mask->info.pic_height) + " で、動画の " +
                                    std::to_string(info.pic_width) + " x " + std::to_string(info.pic_height) +
                                    " と大きさが違うため、動画はアルファ動画なしで再生します");
        return;
    }
    mask->Start();
    companion = std::move(mask);
}

void CTheora::Start() {
    {
        CStateLock lock(*this);
        finished = false;
        newFrame = false;
        hasFrame = false;
        decodedIndex = -1;
        targetIndex = 0;
    }
    startTime = 0;
    thread = std::thread(&CTheora::DecodeThread, this);
}

bool CTheora::PumpPage() {
    ogg_page page;
    uint64_t searched = 0;
    for (;;) {
        const int found = ogg_sync_pageout(&sync, &page);
        if (found > 0) {
            ogg_stream_pagein(&stream, &page);
            return false;
        }
        if (found != 0) continue;
        if (searched >= kMaxSearch || ReadChunk(kDecodeChunk)) return true;
        searched += kDecodeChunk;
    }
}

void CTheora::DecodeThread() {
    // Set while frames are dropped to catch up; it lasts until a frame has been decoded, so
    // that decoding resumes at a key frame and never shows a frame built on a dropped one.
    bool skipping = false;
    // Frames counted since the file (re)started: a looping file that yields none would
    // otherwise be read round and round while Update waits for a frame.
    int64_t countedThisPass = 0;
    for (;;) {
        ogg_packet packet;
        const int got = ogg_stream_packetout(&stream, &packet);
        if (got < 0) continue; // a gap in the stream; the next packet follows
        if (got == 0) {
            {
                CStateLock lock(*this);
                if (finished) return;
            }
            if (!PumpPage()) continue;
            if (loop && countedThisPass > 0 && file->Seek(0, 0) == 0) {
                // The headers pass again and count nothing; frame numbers run on.
                ogg_sync_reset(&sync);
                ogg_stream_reset(&stream);
                countedThisPass = 0;
                continue;
            }
            CStateLock lock(*this);
            finished = true;
            lock.NotifyAll();
            return;
        }
        {
            CStateLock lock(*this);
            lock.Wait([&] { return finished || decodedIndex != targetIndex; });
            if (finished) return;
            if (targetIndex - decodedIndex > 1) skipping = true;
        }
        const bool empty = packet.bytes <= 0;
        const bool header = !empty && (packet.packet[0] & 0x80) != 0;
        const bool key = !empty && (packet.packet[0] & 0xC0) == 0;
        bool decoded = false;
        if (!skipping || header || key) {
            if (packet.granulepos >= 0) {
                ogg_int64_t position = packet.granulepos;
                th_decode_ctl(decoder, TH_DECCTL_SET_GRANPOS, &position, sizeof position);
            }
            const int result = th_decode_packetin(decoder, &packet, nullptr);
            // An empty packet (TH_DUPFRAME) repeats the frame before: it takes its place in
            // time like any other. Packets the decoder refuses (headers met again after a
            // loop, damaged ones) are no frames.
            if (result != 0 && result != TH_DUPFRAME) continue;
            decoded = result == 0;
            if (decoded) skipping = false;
        }
        ++countedThisPass;
        CStateLock lock(*this);
        ++decodedIndex;
        if (decoded) {
            newFrame = true;
            hasFrame = true;
        }
        lock.NotifyAll();
    }
}

bool CTheora::CurrentPicture(YCbCrPicture& picture) {
    th_ycbcr_buffer planes;
    if (decoder == nullptr || th_decode_ycbcr_out(decoder, planes) != 0) return true;
    auto plane = [](const th_img_plane& p) { return YCbCrPlane{p.data, p.stride, p.width, p.height}; };
    picture.luma = plane(planes[0]);
    picture.cb = plane(planes[1]);
    picture.cr = plane(planes[2]);
    picture.xShift = info.pixel_fmt == TH_PF_444 ? 0 : 1;
    picture.yShift = info.pixel_fmt == TH_PF_420 ? 1 : 0;
    picture.x = int(info.pic_x);
    picture.y = int(info.pic_y);
    picture.width = int(info.pic_width);
    picture.height = int(info.pic_height);
    return false;
}

const YCbCrPicture* CTheora::CompanionPicture(int64_t index, YCbCrPicture& storage) {
    if (!companion) return nullptr;
    CTheora& mask = *companion;
    {
        CStateLock lock(mask);
        lock.Wait([&] { return mask.finished || mask.decodedIndex >= index; });
        if (!mask.hasFrame) return nullptr;
    }
    return mask.CurrentPicture(storage) ? nullptr : &storage;
}

void CTheora::Update() {
    if (decoder == nullptr) return;
    int64_t due = 0;
    int64_t frame = 0;
    bool ended = false;
    bool show = false;
    bool pending = false;
    {
        CStateLock lock(*this);
        lock.Wait([&] { return finished || decodedIndex >= targetIndex; });
        const uint64_t now = GetTimeMs();
        if (startTime == 0) startTime = now;
        const double elapsed = now > startTime ? double(now - startTime) : 0.0;
        due = int64_t(std::min(std::floor(elapsed / msPerFrame), 1e15));
        ended = finished;
        frame = decodedIndex;
        // A frame decoded ahead waits for its time.
        show = newFrame && frame <= due;
        if (show) newFrame = false;
        pending = newFrame;
    }
    // The frame is copied out of the decoder's buffers, and the next one is asked for before
    // the copy is converted, so that decoding and conversion run side by side.
    const bool copied = show && target && !CopyFrame(frame);
    if (ended) {
        if (copied) ConvertCopy();
        // The last frame keeps its full period on screen before the video ends.
        if (pending || due <= frame) return;
        Close();
        if (finish) {
            // The function may replace itself or release this video.
            FinishCallback call = finish;
            call();
        }
        return;
    }
    int64_t raised = 0;
    {
        CStateLock lock(*this);
        const int64_t lag = due - decodedIndex;
        if (lag >= 0) {
            int64_t next = targetIndex + 1;
            if (lag > 0 && skipThreshold >= 0 && double(lag) * msPerFrame > double(skipThreshold))
                next += std::min<int64_t>(largestSkip, lag);
            targetIndex = next;
            lock.NotifyAll();
        }
        raised = targetIndex;
    }
    if (companion) {
        CStateLock lock(*companion);
        companion->targetIndex = std::max(companion->targetIndex, raised);
        lock.NotifyAll();
    }
    if (copied) ConvertCopy();
}

bool CTheora::CopyFrame(int64_t index) {
    YCbCrPicture picture;
    if (CurrentPicture(picture) || CopyPicture(picture, frameCopy, false)) return true;
    YCbCrPicture mask;
    const YCbCrPicture* alpha = CompanionPicture(index, mask);
    alphaCopied = alpha != nullptr && !CopyPicture(*alpha, alphaCopy, true);
    return false;
}

void CTheora::ConvertCopy() {
    target->Lock();
    ConvertYCbCr(*target, frameCopy.picture, alphaCopied ? &alphaCopy.picture : nullptr);
}

bool CTheora::IsPlaying() { return decoder != nullptr; }

void CTheora::SetSkipThreshold(int milliseconds) { skipThreshold = milliseconds; }

void CTheora::SetFinishCallback(FinishCallback callback) { finish = std::move(callback); }

void CTheora::Close() {
    if (decoder == nullptr) return;
    {
        CStateLock lock(*this);
        finished = true;
        lock.NotifyAll();
    }
    if (thread.joinable()) thread.join();
    companion.reset();
    FreeStates();
    file.reset();
}

/*
 * Feeds vorbisfile through static callbacks that read, seek and tell on the engine's file, or on a
 * byte copy once LoadIntoMemory has made one. Open checks the stream and sizes its decoded data.
 * Read decodes 16-bit samples and, when the main stream runs dry, continues into the loop part for
 * good; after that, Rewind restarts only the loop part.
 */
#include "media/sound/Vorbis.h"

#include <algorithm>
#include <climits>
#include <cstring>

CVorbis::CVorbis() {
    std::memset(&decoder, 0, sizeof decoder);
    callbacks.read_func = &CVorbis::ReadCallback;
    callbacks.seek_func = &CVorbis::SeekCallback;
    callbacks.close_func = &CVorbis::CloseCallback;
    callbacks.tell_func = &CVorbis::TellCallback;
}

CVorbis::~CVorbis() { CloseDecoder(); }

void CVorbis::CloseDecoder() {
    if (decoderOpen) ov_clear(&decoder);
    decoderOpen = false;
}

bool CVorbis::OpenDecoder() {
    CloseDecoder();
    // This object becomes the data source handed to every callback. A negative result is a stream
    // vorbisfile refuses.
    if (ov_open_callbacks(this, &decoder, nullptr, 0, callbacks) < 0) return true;
    decoderOpen = true;
    return false;
}

// Works like fread, returning whole items of `size` bytes: with size 1, count 4096 and 100 bytes
// left in the copy, it returns 100. Size 0 returns at once, before anything is divided by it.
size_t CVorbis::ReadCallback(void* buffer, size_t size, size_t count, void* source) {
    auto* self = static_cast<CVorbis*>(source);
    if (size == 0) return 0;
    if (!self->memory) return self->file ? self->file->Read(buffer, size * count) / size : 0;
    size_t bytes = std::min(self->memoryLength - self->memoryPosition, size * count);
    if (bytes == 0) return 0;
    std::memcpy(buffer, self->memory->data() + self->memoryPosition, bytes);
    self->memoryPosition += bytes;
    return bytes / size;
}

int CVorbis::SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* self = static_cast<CVorbis*>(source);
    if (!self->memory) return self->file ? self->file->Seek(offset, whence) : -1;
    // whence follows fseek: 0 counts from the start, 1 from the current position and 2 from the
    // end. A seek to exactly the end is allowed.
    int64_t base = whence == 0   ? 0
                   : whence == 1 ? static_cast<int64_t>(self->memoryPosition)
                                 : static_cast<int64_t>(self->memoryLength);
    int64_t target = base + offset;
    // Kept inside the copy, so a wild seek from a damaged stream cannot read outside it.
    if (target < 0 || target > static_cast<int64_t>(self->memoryLength)) return -1;
    self->memoryPosition = static_cast<size_t>(target);
    return 0;
}

int CVorbis::CloseCallback(void*) { return 0; }

long CVorbis::TellCallback(void* source) {
    auto* self = static_cast<CVorbis*>(source);
    if (self->memory) return static_cast<long>(self->memoryPosition);
    return self->file ? static_cast<long>(self->file->Tell()) : -1;
}

bool CVorbis::Open(std::shared_ptr<CFile> source) {
    CloseDecoder();
    memory.reset();
    memoryPosition = memoryLength = 0;
    readingLoop = false;
    loop.reset();
    file = std::move(source);
    if (!file || OpenDecoder()) {
        file.reset();
        return true;
    }
    vorbis_info* info = ov_info(&decoder, -1);
    ogg_int64_t total = ov_pcm_total(&decoder, -1);
    if (!info || info->channels < 1 || info->rate < 1 || total < 0) {
        CloseDecoder();
        file.reset();
        return true;
    }
    sampleRate = static_cast<int>(std::min<long>(info->rate, INT_MAX));
    channels = static_cast<uint16_t>(info->channels);
    // Two bytes per decoded sample: 1000 stereo frames give 2 x 1000 x 2 = 4000 bytes, capped at
    // INT_MAX.
    ogg_int64_t bytes = static_cast<ogg_int64_t>(channels) * total * 2;
    dataSize = static_cast<int>(std::min<ogg_int64_t>(bytes, INT_MAX));
    loop = OpenLoopPart<CVorbis>(*file);
    return false;
}

int CVorbis::Read(void* buffer, int bytes) {
    if (readingLoop) return loop->Read(buffer, bytes);
    if (!file || !decoderOpen) return -1;
    if (bytes <= 0) return 0;
    auto* out = static_cast<char*>(buffer);
    int sum = 0;
    int bitstream = 0;
    while (sum < bytes) {
        // Asks for little-endian (0), 16-bit (2), signed (1) samples. A call may return fewer
        // bytes than asked, so the loop keeps asking.
        long got = ov_read(&decoder, out + sum, bytes - sum, 0, 2, 1, &bitstream);
        if (got == 0) break;
        // A gap from a damaged or lost page: decoding resumes behind it.
        if (got == OV_HOLE) continue;
        // Any other negative result is an error code, never a byte count: the damaged stream
        // ends here.
        if (got < 0) return sum > 0 ? sum : -1;
        sum += static_cast<int>(got);
    }
    // A full buffer, or no loop part, ends here. Otherwise the main stream is over, and the rest
    // of this buffer, like every later read, comes from the loop part.
    if (sum == bytes || !loop) return sum;
    readingLoop = true;
    int more = loop->Read(out + sum, bytes - sum);
    return sum + std::max(more, 0);
}

void CVorbis::Rewind() {
    if (readingLoop) {
        loop->Rewind();
        return;
    }
    if (!decoderOpen) return;
    if (memory)
        memoryPosition = 0;
    else
        file->Seek(0, 0);
    // The decoder must be reopened from the start. If that fails, the file is dropped, so Read
    // returns -1.
    if (OpenDecoder()) file.reset();
}

void CVorbis::LoadIntoMemory() {
    if (!file) return;
    int64_t size = file->GetSize();
    if (size < 0) return;
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size));
    file->Seek(0, 0);
    size_t got = file->Read(copy->data(), copy->size());
    memory = std::move(copy);
    // Only the bytes actually read count, so the callbacks never serve the zeroed tail of the copy
    // after a short read.
    memoryLength = got;
    memoryPosition = 0;
    Rewind();
    if (loop) loop->LoadIntoMemory();
}

void CVorbisLoader::GetExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("ogg");
    extensions.push_back("OGG");
}

bool CVorbisLoader::Load(SoundPtr& out, std::shared_ptr<CFile> file) {
    return OpenSoundAs<CVorbis>(out, std::move(file));
}

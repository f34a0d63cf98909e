/*
 * Parses a RIFF WAVE header chunk by chunk and reads its PCM data straight from the file.
 * ReadFormat finds the format and data chunks and checks the format. Open trims the data size to
 * the file and to whole frames, and looks for a loop part. Read serves the data and then moves on
 * to the loop part, and Rewind seeks back to the data start of whichever part is playing.
 */
#include "media/sound/Wave.h"

#include <algorithm>
#include <cstring>

#include "core/LittleEndian.h"

namespace {

// True when fewer than count bytes arrive, which matches the true-on-failure rule of the helpers
// below.
bool ReadExact(CFile& file, void* buffer, size_t count) { return file.Read(buffer, count) != count; }

bool ReadU16(CFile& file, uint16_t& value) {
    uint8_t b[2];
    if (ReadExact(file, b, 2)) return true;
    value = ReadLe16(b);
    return false;
}

bool ReadU32(CFile& file, uint32_t& value) {
    uint8_t b[4];
    if (ReadExact(file, b, 4)) return true;
    value = ReadLe32(b);
    return false;
}

bool ReadChunkHeader(CFile& file, char id[4], uint32_t& size) {
    return ReadExact(file, id, 4) || ReadU32(file, size);
}

// Skips a chunk's body and its pad byte. Chunks are word-aligned, so an odd size hides one.
bool SkipChunk(CFile& file, uint32_t size) {
    return file.Seek(static_cast<int64_t>(size) + (size & 1), 1) != 0;
}

} // namespace

bool CWave::ReadFormat(CFile& source) {
    char id[4];
    uint32_t size = 0;
    if (ReadExact(source, id, 4) || std::memcmp(id, "RIFF", 4) != 0) return true;
    if (ReadU32(source, size) || ReadExact(source, id, 4) || std::memcmp(id, "WAVE", 4) != 0) return true;
    for (;;) {
        if (ReadChunkHeader(source, id, size)) return true;
        if (std::memcmp(id, "fmt ", 4) == 0) break;
        if (SkipChunk(source, size)) return true;
    }
    int64_t next = source.Tell();
    if (next < 0) return true;
    // The position after the format chunk and its pad byte, so any format fields beyond the
    // sixteen bytes read here are skipped.
    next += static_cast<int64_t>(size) + (size & 1);
    uint16_t tag = 0, blockAlign = 0;
    uint32_t bytesPerSecond = 0;
    if (ReadU16(source, tag) || ReadU16(source, channels) || ReadU32(source, sampleRate) ||
        ReadU32(source, bytesPerSecond) || ReadU16(source, blockAlign) || ReadU16(source, bitsPerSample))
        return true;
    // Tag 1 is integer PCM; every other encoding is refused.
    if (tag != 1 || (channels != 1 && channels != 2)) return true;
    const uint32_t frame = channels * (bitsPerSample / 8u);
    // Only the sample sizes the mixer plays; a zero frame would make every cursor meaningless.
    if ((bitsPerSample != 8 && bitsPerSample != 16) || sampleRate == 0) return true;
    // The header's redundant fields must agree: 16-bit stereo at 44100 Hz has a frame of 4 bytes
    // and 176400 bytes per second.
    if (static_cast<uint64_t>(frame) * sampleRate != bytesPerSecond || blockAlign != frame) return true;
    if (source.Seek(next, 0) != 0) return true;
    for (;;) {
        if (ReadChunkHeader(source, id, size)) return true;
        if (std::memcmp(id, "data", 4) == 0) break;
        if (SkipChunk(source, size)) return true;
    }
    // The data body starts here. dataSize is the chunk's declared size, which Open checks against
    // the file.
    int64_t start = source.Tell();
    if (start < 0 || start > UINT32_MAX) return true;
    dataStart = static_cast<uint32_t>(start);
    dataSize = size;
    return false;
}

bool CWave::Open(std::shared_ptr<CFile> source) {
    readingLoop = false;
    open = false;
    file.reset();
    loop.reset();
    if (!source || source->Seek(0, 0) != 0 || ReadFormat(*source)) return true;
    // A size field beyond the end of the file (a cut-off download) plays what is there.
    int64_t fileSize = source->GetSize();
    // A data chunk at 44 declared as 100000 bytes in a 50044-byte file becomes 50000 bytes.
    if (fileSize >= 0 && static_cast<int64_t>(dataStart) + dataSize > fileSize)
        dataSize = static_cast<uint32_t>(std::max<int64_t>(0, fileSize - dataStart));
    // Whole frames only, so a cursor never lands inside a sample.
    dataSize -= dataSize % (channels * (bitsPerSample / 8u));
    readPosition = 0;
    file = std::move(source);
    open = true;
    loop = OpenLoopPart<CWave>(*file);
    return false;
}

int CWave::Read(void* buffer, int bytes) {
    if (readingLoop) return loop->Read(buffer, bytes);
    if (!open || bytes <= 0) return 0;
    // Never more than is left of the data, so bytes past the chunk, such as later chunks, are not
    // played.
    uint32_t want = std::min<uint32_t>(dataSize - readPosition, static_cast<uint32_t>(bytes));
    uint32_t got = static_cast<uint32_t>(file->Read(buffer, want));
    readPosition += got;
    // A short read below the data size is the file's end: the data stops there.
    if (got < want) readPosition = dataSize;
    if (readPosition < dataSize) return static_cast<int>(got);
    if (!loop) return static_cast<int>(got);
    readingLoop = true;
    int more = loop->Read(static_cast<uint8_t*>(buffer) + got, bytes - static_cast<int>(got));
    return static_cast<int>(got) + std::max(more, 0);
}

void CWave::Rewind() {
    if (readingLoop) {
        loop->Rewind();
        return;
    }
    if (!open) return;
    file->Seek(dataStart, 0);
    readPosition = 0;
}

void CWaveLoader::GetExtensions(std::vector<std::string>& extensions) {
    extensions.clear();
    extensions.push_back("wav");
    extensions.push_back("WAV");
}

bool CWaveLoader::Load(SoundPtr& out, std::shared_ptr<CFile> file) {
    return OpenSoundAs<CWave>(out, std::move(file));
}

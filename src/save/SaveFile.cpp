/*
 * Turns a finished archive into save-file bytes and back. Encode writes the magic, the kind
 * letter, the version and the raw size, then deflates the archive with a single Z_FINISH call into
 * a buffer sized by deflateBound, and trims the buffer to what zlib produced. Decode checks the
 * magic, the file size and the version. For compressed versions it bounds the recorded raw size
 * before allocating, then inflates through Inflate, which demands an exact-length stream; older
 * versions hand the bytes after the header straight to the archive. Both functions return true on
 * failure, with the reason in `error`.
 */
#include "save/SaveFile.h"

#include <zlib.h>

#include <cstring>

#include "core/LittleEndian.h"

namespace save_file {

namespace {

// The plain header is magic (3 bytes), kind (1) and version (4); the compressed form adds the u32
// raw size, making 12.
constexpr size_t kHeaderSize = 8;
constexpr size_t kCompressedHeaderSize = 12;

// Grows the vector by four bytes, then writes the value little-endian into that new tail.
void PutU32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    WriteLe32(out.data() + out.size() - 4, value);
}

// The whole stream must inflate to exactly `raw.GetSize()` bytes and end there, with nothing
// after it: anything else means the file was cut short or damaged, and a half-filled buffer
// of zeros must never pass for the game that was saved.
bool Inflate(const uint8_t* data, size_t size, CMemory& raw, std::string& error) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) {
        error = "zlib を開始できません";
        return true;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = raw.GetData();
    stream.avail_out = raw.GetSize();
    // The output buffer is exactly the recorded size, so one Z_FINISH call either ends the stream
    // or stops short of Z_STREAM_END.
    const int result = inflate(&stream, Z_FINISH);
    const bool ended = result == Z_STREAM_END;
    // Copied before inflateEnd, so the checks below read only these locals.
    const uLong produced = stream.total_out;
    const uInt left = stream.avail_in;
    inflateEnd(&stream);
    // Encode sets no preset dictionary, so a stream that asks for one is treated as damage.
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT) {
        error = "圧縮されたデータが壊れています";
        return true;
    }
    if (!ended) {
        // Input left over means the output was full first.
        error = left == 0 ? "圧縮されたデータが途中で切れています"
                          : "データが記録された大きさより長くなっています";
        return true;
    }
    if (produced != raw.GetSize()) {
        error = "データが記録された大きさより短くなっています";
        return true;
    }
    if (left != 0) {
        error = "圧縮されたデータの後ろに余分なバイトがあります";
        return true;
    }
    return false;
}

} // namespace

bool Encode(const CMemory& raw, char kind, std::vector<uint8_t>& out, std::string& error) {
    const uint32_t rawSize = raw.GetSize();
    if (rawSize > kMaxRawSize) {
        error = "セーブするデータが大きすぎます";
        return true;
    }
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "zlib を開始できません";
        return true;
    }
    // The worst-case output for rawSize, so the single Z_FINISH call below always has room.
    const uLong bound = deflateBound(&stream, rawSize);
    out.clear();
    out.reserve(kCompressedHeaderSize + bound);
    // The kind letter sits at byte 3, where Decode reads it back.
    out.insert(out.end(), {'B', 'O', 'W', static_cast<uint8_t>(kind)});
    PutU32(out, kWrittenVersion);
    PutU32(out, rawSize);
    out.resize(kCompressedHeaderSize + bound);
    stream.next_in = const_cast<Bytef*>(raw.GetData());
    stream.avail_in = rawSize;
    stream.next_out = out.data() + kCompressedHeaderSize;
    stream.avail_out = static_cast<uInt>(bound);
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        error = "zlib でデータを圧縮できません";
        return true;
    }
    out.resize(kCompressedHeaderSize + produced);
    return false;
}

bool Decode(const uint8_t* data, size_t size, Contents& out, std::string& error) {
    // The size check comes first, so memcmp only runs on at least 8 bytes.
    if (data == nullptr || size < kHeaderSize || std::memcmp(data, "BOW", 3) != 0) {
        error = "セーブファイルの形式ではありません";
        return true;
    }
    // Checked after the magic, so a file that is not a save file gets the format message rather
    // than a size message.
    if (size > kMaxFileSize) {
        error = "セーブファイルとしては大きすぎます";
        return true;
    }
    const char kind = static_cast<char>(data[3]);
    const uint32_t version = ReadLe32(data + 4);
    if (version < kOldestVersion || version > kNewestVersion) {
        error = "対応していないバージョン " + std::to_string(version) + " です";
        return true;
    }

    MemoryPtr archiveBytes;
    SerializerFormat format = TABLE;
    if (version >= kCompressedVersion) {
        if (size < kCompressedHeaderSize) {
            error = "ヘッダーが途中で切れています";
            return true;
        }
        const uint32_t rawSize = ReadLe32(data + 8);
        // With packed = 100, any rawSize above 103,200 is refused; packed = 0 refuses every size.
        const size_t packed = size - kCompressedHeaderSize;
        // Bounded before anything is allocated: a damaged size field must not ask for
        // gigabytes.
        if (rawSize == 0 || rawSize > kMaxRawSize || rawSize > packed * kMaxDeflateRatio) {
            error = "データの大きさ " + std::to_string(rawSize) + " はありえない値です";
            return true;
        }
        archiveBytes = MakeMemory(rawSize);
        if (Inflate(data + kCompressedHeaderSize, packed, *archiveBytes, error)) return true;
    } else {
        // Only 1000 and 1001 reach this branch: 1000 is INLINE and 1001 TABLE. Compressed versions
        // keep the TABLE default.
        format = version == kOldestVersion ? INLINE : TABLE;
        // The cast cannot overflow, since the size is at most kMaxFileSize.
        archiveBytes = MakeMemory(data + kHeaderSize, static_cast<uint32_t>(size - kHeaderSize));
    }

    auto archive = CSerializer::Make();
    if (archive->Open(format, std::move(archiveBytes))) {
        error = "データが壊れています";
        return true;
    }
    // `out` is filled only on success, so a failed decode leaves it unchanged.
    out.kind = kind;
    out.version = version;
    out.archive = std::move(archive);
    return false;
}

} // namespace save_file

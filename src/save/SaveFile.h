#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Memory.h"
#include "core/Serializer.h"

// The container of every save file: "BOW", a kind letter, a u32 version and, from version
// 1002 on, the u32 length of the archive followed by the archive as one zlib stream; older
// files hold the archive itself after the version (1000 in the INLINE form, 1001 TABLE).
// Everything is little-endian and there is no checksum beyond zlib's own.
//
// These functions only turn bytes into bytes; CSaveData puts them in the save folder. They
// hold no state and may be called from any thread.
namespace save_file {

inline constexpr char kGameState = 'S';
inline constexpr char kGlobalData = 'G';
inline constexpr char kSystemData = 'X';

inline constexpr uint32_t kWrittenVersion = 1003;
inline constexpr uint32_t kOldestVersion = 1000;
inline constexpr uint32_t kNewestVersion = 1099;
// The first version whose archive is compressed behind a raw-size field.
inline constexpr uint32_t kCompressedVersion = 1002;

// The largest archive a save file may hold. A game state with a full backlog stays far
// below it; a size field above it is damage (or a hostile file) and is refused before
// anything is allocated.
inline constexpr uint32_t kMaxRawSize = 256u << 20;
// Deflate cannot shrink data by more than about 1032 to 1 (a 258-byte match costs at least
// two bits), so a raw size beyond this many times the stream's length cannot be true.
inline constexpr uint64_t kMaxDeflateRatio = 1032;
// The longest file that can hold an archive of kMaxRawSize (deflate's worst case adds a
// few bytes per 16 KiB block), with room to spare.
inline constexpr uint64_t kMaxFileSize = 12 + uint64_t(kMaxRawSize) + (kMaxRawSize >> 8) + 1024;

// What a save file holds once read.
struct Contents {
    char kind = 0;
    uint32_t version = 0;
    std::shared_ptr<CSerializer> archive; // opened for reading in the version's form
};

// The file's bytes for the finished archive `raw`: the header and the archive deflated at
// level 9 (window bits 15, memory level 8). True on failure, with `error` saying why (an
// archive above kMaxRawSize, or zlib refused); `out` is then unspecified. The reasons of both
// functions are Japanese, for the log line that names the file.
[[nodiscard]] bool Encode(const CMemory& raw, char kind, std::vector<uint8_t>& out, std::string& error);

// Reads the header and unpacks the archive. True on failure, with `error` saying why: a
// short file, another magic, a version outside 1000-1099, a raw size beyond the bounds
// above, a zlib stream that is damaged, ends early, runs on past the raw size or is
// followed by more bytes, or an archive that cannot be opened in its form.
[[nodiscard]] bool Decode(const uint8_t* data, size_t size, Contents& out, std::string& error);

} // namespace save_file

#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Writes ".pfs" packs of every version for tests, benchmarks and fuzz seeds, in memory. The
// pack comes from the engine's own writer (core/PackWriter.h); what only tests need (bytes
// before the pack, stored values that damage it) is added here. A pack the writer refuses
// (a version outside 0 to 9, a version 0 name past 260 bytes) throws std::invalid_argument.
struct PackBuildOptions {
    int version = 6;
    // Table that scrambles the index of versions 3, 5, 7 and 9.
    std::array<uint8_t, 20> indexKey{};
    // Bytes placed before the pack (an executable it is appended to); offsets of version 0
    // stay relative to the pack's start, those of later versions are absolute.
    std::string prefix;
    // For a prefix: "tail" stores the pack's start in the last four bytes of the file,
    // "mz28" at byte 28 of the prefix (which must then be at least 32 bytes long).
    std::string anchor = "tail";
    // Values written into the index (or version 0's table) in place of an entry's true
    // offset or size, by entry name, for damaged packs. Stored offsets are raw: version 0's
    // stay relative to the pack's start.
    std::map<std::string, uint32_t> storedOffsets;
    std::map<std::string, uint32_t> storedSizes;
};

using PackEntries = std::vector<std::pair<std::string, std::string>>; // name, bytes

// The complete pack file.
std::string BuildPack(const PackEntries& entries, const PackBuildOptions& options);

// The 20-byte data key of a keyed pack built from these entries (for tests of raw reads).
std::array<uint8_t, 20> PackDataKey(const PackEntries& entries, const PackBuildOptions& options);

// 40 hexadecimal digits of a key.
std::string HexKey(const std::array<uint8_t, 20>& key);

/*
 * Builds test packs with the engine's own CPackWriter. The entries are planned, the header is
 * written, and each entry's bytes are encoded and appended in order. An optional prefix, together
 * with an anchor holding its length, is then added around the result. BuildPack and PackDataKey
 * each run a whole build and keep one part of it.
 */
#include "support/PackBuilder.h"

#include <stdexcept>

#include "core/PackWriter.h"

namespace {

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

CPackWriter::StoredValue StoredByName(const PackEntries& entries,
                                      const std::map<std::string, uint32_t>& values) {
    // With no override map there is no callback, so the writer stores the true values.
    if (values.empty()) return {};
    return [&entries, &values](size_t index, uint32_t trueValue) {
        const auto it = values.find(entries[index].first);
        // Entries not named in the map keep their true value.
        return it == values.end() ? trueValue : it->second;
    };
}

struct Built {
    std::string pack;
    std::array<uint8_t, 20> dataKey{};
};

// The pack itself comes from the engine's writer; the prefix and its anchor, which only tests
// of appended packs need, are added here.
Built Build(const PackEntries& entries, const PackBuildOptions& options) {
    std::vector<CPackWriter::Entry> planned;
    for (const auto& [name, bytes] : entries)
        planned.push_back({name, bytes.size()});
    CPackWriter::Options writerOptions;
    writerOptions.version = options.version;
    // Set to the prefix length, which is zero when there is no prefix.
    writerOptions.indexKey = options.indexKey;
    writerOptions.base = options.prefix.size();
    writerOptions.storedOffset = StoredByName(entries, options.storedOffsets);
    writerOptions.storedSize = StoredByName(entries, options.storedSizes);
    CPackWriter writer;
    std::string error;
    // Plan returns true on failure, and its message is rethrown.
    if (writer.Plan(planned, writerOptions, error)) throw std::invalid_argument(error);

    Built built;
    built.dataKey = writer.GetDataKey();
    std::string pack = writer.Head();
    for (const auto& [name, bytes] : entries) {
        // Encoded on a copy, so the caller's entries stay as given.
        std::string data = bytes;
        writer.EncodeData(data.data(), data.size(), 0);
        pack += data;
    }
    if (!options.prefix.empty()) {
        std::string prefix = options.prefix;
        std::string anchor;
        // The anchor is the prefix length as four little-endian bytes: a 64-byte prefix gives 40
        // 00 00 00.
        PutU32(anchor, uint32_t(options.prefix.size()));
        // "mz28" writes the anchor over prefix bytes 28 to 31; any other value appends it after
        // the pack.
        if (options.anchor == "mz28") {
            if (prefix.size() < 32) throw std::invalid_argument("prefix too short for byte 28");
            prefix.replace(28, 4, anchor);
            pack = prefix + pack;
        } else {
            pack = prefix + pack + anchor;
        }
    }
    built.pack = std::move(pack);
    return built;
}

} // namespace

std::string BuildPack(const PackEntries& entries, const PackBuildOptions& options) {
    return Build(entries, options).pack;
}

std::array<uint8_t, 20> PackDataKey(const PackEntries& entries, const PackBuildOptions& options) {
    return Build(entries, options).dataKey;
}

std::string HexKey(const std::array<uint8_t, 20>& key) {
    // High nibble first, in lowercase: 0xA5 becomes "a5", so a 20-byte key gives 40 characters.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

#include "support/PackBuilder.h"

#include <cstring>
#include <stdexcept>

#include "core/HmacSha1.h"
#include "core/PackFile.h"
#include "core/Serializer.h"

namespace {

void PutU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

void PutString(std::string& out, const std::string& value) {
    PutU32(out, uint32_t(value.size()));
    out += value;
}

uint32_t Stored(const std::map<std::string, uint32_t>& overrides, const std::string& name, uint32_t value) {
    const auto it = overrides.find(name);
    return it == overrides.end() ? value : it->second;
}

// The index archive for versions 1 to 9 with the given absolute entry offsets and sizes.
std::string BuildIndex(const PackEntries& entries, int version, const std::vector<uint32_t>& offsets,
                       const std::vector<uint32_t>& sizes) {
    if (version >= 6) {
        CSerializer archive;
        uint32_t count = uint32_t(entries.size());
        archive.WriteField32(&count, 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            archive.WriteString(entries[i].first, 0);
            CPackFile::CFileInfo info;
            info.offset = offsets[i];
            info.size = sizes[i];
            archive.WriteObject(info, 0);
        }
        auto memory = archive.Finish();
        return std::string(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize());
    }
    // The inline form: a root header without tags, then the data; each nested object has a
    // header (end distance, no tags) before its own data.
    std::string out;
    PutU32(out, 0);
    PutU32(out, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        PutString(out, entries[i].first);
        if (version == 1) {
            PutU32(out, offsets[i]);
            PutU32(out, sizes[i]);
            continue;
        }
        std::string object;
        PutString(object, ""); // pack path: replaced by the reader
        PutU32(object, offsets[i]);
        PutU32(object, sizes[i]);
        PutU32(out, uint32_t(4 + object.size()));
        PutU32(out, 0);
        out += object;
    }
    return out;
}

bool Scrambled(int version) { return version == 3 || version == 5 || version == 7 || version == 9; }
bool Keyed(int version) { return version == 4 || version == 5 || version == 8 || version == 9; }

struct Built {
    std::string pack;
    std::array<uint8_t, 20> dataKey{};
};

Built Build(const PackEntries& entries, const PackBuildOptions& options) {
    const int version = options.version;
    if (version < 0 || version > 9) throw std::invalid_argument("pack version");
    const uint32_t base = uint32_t(options.prefix.size());
    Built built;
    std::string& pack = built.pack;
    pack = "pf";
    pack += char('0' + version);
    std::vector<uint32_t> offsets(entries.size());
    std::vector<uint32_t> sizes(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        sizes[i] = Stored(options.storedSizes, entries[i].first, uint32_t(entries[i].second.size()));
    if (version == 0) {
        PutU32(pack, uint32_t(entries.size()));
        uint32_t offset = uint32_t(pack.size() + 268 * entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            char name[260] = {};
            std::strncpy(name, entries[i].first.c_str(), sizeof name - 1);
            pack.append(name, sizeof name);
            PutU32(pack, Stored(options.storedOffsets, entries[i].first, offset));
            PutU32(pack, sizes[i]);
            offset += uint32_t(entries[i].second.size());
        }
        for (const auto& e : entries)
            pack += e.second;
    } else {
        // The index size does not depend on the offsets, so measure it first.
        const size_t indexSize = BuildIndex(entries, version, offsets, sizes).size();
        uint32_t offset = base + uint32_t(3 + 4 + indexSize);
        for (size_t i = 0; i < entries.size(); ++i) {
            offsets[i] = offset;
            offset += uint32_t(entries[i].second.size());
        }
        std::vector<uint32_t> storedOffsets(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            storedOffsets[i] = Stored(options.storedOffsets, entries[i].first, offsets[i]);
        std::string index = BuildIndex(entries, version, storedOffsets, sizes);
        if (Keyed(version)) built.dataKey = Sha1(index.data(), index.size());
        if (Scrambled(version)) {
            for (size_t i = 0; i < index.size(); ++i)
                index[i] = char(index[i] ^ options.indexKey[i % 20]);
        }
        PutU32(pack, uint32_t(index.size()));
        pack += index;
        for (const auto& e : entries) {
            std::string data = e.second;
            if (Keyed(version)) {
                for (size_t p = 0; p < data.size(); ++p)
                    data[p] = char(data[p] ^ built.dataKey[p % 20]);
            }
            pack += data;
        }
    }
    if (!options.prefix.empty()) {
        std::string prefix = options.prefix;
        if (options.anchor == "mz28") {
            if (prefix.size() < 32) throw std::invalid_argument("prefix too short for byte 28");
            std::string anchor;
            PutU32(anchor, base);
            prefix.replace(28, 4, anchor);
            pack = prefix + pack;
        } else {
            pack = prefix + pack;
            PutU32(pack, base);
        }
    }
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
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : key) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

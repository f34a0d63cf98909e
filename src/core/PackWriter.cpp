#include "core/PackWriter.h"

#include <cstring>

#include "core/HmacSha1.h"
#include "core/LittleEndian.h"
#include "core/PackFile.h"
#include "core/Serializer.h"

namespace {

void PutU32(std::string& out, uint32_t value) {
    out.resize(out.size() + 4);
    WriteLe32(out.data() + out.size() - 4, value);
}

void PutString(std::string& out, const std::string& value) {
    PutU32(out, uint32_t(value.size()));
    out += value;
}

// The index of versions 1 to 9 holding these offsets and sizes. Its length does not depend on
// their values, which is what lets the writer measure it before the offsets are known.
std::string BuildIndex(const std::vector<CPackWriter::Entry>& entries, int version,
                       const std::vector<uint32_t>& offsets, const std::vector<uint32_t>& sizes) {
    if (version >= 6) {
        CSerializer archive;
        uint32_t count = uint32_t(entries.size());
        archive.WriteField32(&count, 0);
        for (size_t i = 0; i < entries.size(); ++i) {
            archive.WriteString(entries[i].name, 0);
            CPackFile::CFileInfo info; // its pack path stays empty: the reader fills it in
            info.offset = offsets[i];
            info.size = sizes[i];
            archive.WriteObject(info, 0);
        }
        auto memory = archive.Finish();
        return std::string(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize());
    }
    // The inline form of versions 1 to 5: a root header without tags, then the data. From
    // version 2 each entry's record is a nested object with its own header (the distance to
    // its end, no tags) and the pack path, which the reader replaces.
    std::string out;
    PutU32(out, 0);
    PutU32(out, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        PutString(out, entries[i].name);
        if (version == 1) {
            PutU32(out, offsets[i]);
            PutU32(out, sizes[i]);
            continue;
        }
        std::string object;
        PutString(object, "");
        PutU32(object, offsets[i]);
        PutU32(object, sizes[i]);
        PutU32(out, uint32_t(4 + object.size()));
        PutU32(out, 0);
        out += object;
    }
    return out;
}

uint32_t Stored(const CPackWriter::StoredValue& hook, size_t index, uint32_t value) {
    return hook ? hook(index, value) : value;
}

} // namespace

bool CPackWriter::Plan(const std::vector<Entry>& entries, const Options& options, std::string& error) {
    const int version = options.version;
    head.clear();
    packSize = 0;
    dataKey = {};
    keyed = false;
    if (version < 0 || version > 9) {
        error = "pack versions are 0 to 9, not " + std::to_string(version);
        return true;
    }
    const size_t recordBytes = kVersion0NameBytes + 8;
    uint64_t dataSize = 0;
    for (const Entry& entry : entries) {
        if (entry.size > UINT32_MAX) {
            error = "entry " + entry.name + " is larger than a pack's 4 GiB limit for one entry";
            return true;
        }
        if (version == 0 && entry.name.size() > kVersion0NameBytes) {
            error = "entry name " + entry.name + " is longer than the " + std::to_string(kVersion0NameBytes) +
                    " bytes a version 0 pack can store";
            return true;
        }
        if (version == 0 && entry.name.find('\0') != std::string::npos) {
            error = "a version 0 pack cannot store an entry name holding a zero byte";
            return true;
        }
        dataSize += entry.size;
    }

    std::vector<uint32_t> sizes(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        sizes[i] = Stored(options.storedSize, i, uint32_t(entries[i].size));
    // Where the first entry's bytes start, relative to the pack; the index of versions 1 to 9
    // is measured with placeholder offsets.
    std::string index;
    uint64_t dataStart = 3;
    if (version == 0) {
        dataStart += 4 + recordBytes * entries.size();
    } else {
        index = BuildIndex(entries, version, std::vector<uint32_t>(entries.size()), sizes);
        dataStart += 4 + index.size();
    }
    // Offsets as the reader ends up with them (absolute) must fit its 32 bits.
    std::vector<uint32_t> offsets(entries.size());
    uint64_t offset = dataStart;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (options.base + offset > UINT32_MAX) {
            error =
                "the pack would pass the 4 GiB that its 32-bit offsets reach, at entry " + entries[i].name;
            return true;
        }
        const uint64_t stored = version == 0 ? offset : options.base + offset;
        offsets[i] = Stored(options.storedOffset, i, uint32_t(stored));
        offset += entries[i].size;
    }

    head = "pf";
    head += char('0' + version);
    if (version == 0) {
        PutU32(head, uint32_t(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            std::string name = entries[i].name;
            name.resize(kVersion0NameBytes, '\0');
            head += name;
            PutU32(head, offsets[i]);
            PutU32(head, sizes[i]);
        }
    } else {
        index = BuildIndex(entries, version, offsets, sizes);
        if (KeysData(version)) {
            dataKey = Sha1(index.data(), index.size());
            keyed = true;
        }
        if (ScramblesIndex(version)) {
            for (size_t i = 0; i < index.size(); ++i)
                index[i] = char(index[i] ^ options.indexKey[i % 20]);
        }
        PutU32(head, uint32_t(index.size()));
        head += index;
    }
    packSize = dataStart + dataSize;
    return false;
}

void CPackWriter::EncodeData(char* bytes, size_t count, uint64_t at) const {
    if (!keyed) return;
    for (size_t i = 0; i < count; ++i)
        bytes[i] = char(bytes[i] ^ dataKey[(at + i) % 20]);
}

#include "support/ArchiveMatch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

namespace {

// The archive as its object table describes it: the data, and per object (in the order the
// objects began) where it starts and where each of its tagged fields stands.
struct Record {
    uint32_t start = 0;
    std::map<uint32_t, uint32_t> tags; // field number -> offset
};

struct Archive {
    const uint8_t* data = nullptr;
    uint32_t dataLength = 0;
    std::vector<Record> records;
};

bool ReadU32(const MemoryPtr& memory, uint32_t& at, uint32_t end, uint32_t& value) {
    if (end < 4 || at > end - 4) return true;
    std::memcpy(&value, memory->GetData() + at, 4);
    at += 4;
    return false;
}

bool Parse(const MemoryPtr& memory, Archive& archive) {
    if (!memory || memory->GetSize() < 8) return true;
    const uint32_t end = memory->GetSize() - 4;
    uint32_t at = end;
    uint32_t count = 0;
    if (ReadU32(memory, at, memory->GetSize(), archive.dataLength) || archive.dataLength > end) return true;
    at = archive.dataLength;
    if (ReadU32(memory, at, end, count)) return true;
    archive.data = memory->GetData();
    for (uint32_t i = 0; i < count; ++i) {
        Record record;
        uint32_t tagCount = 0;
        if (ReadU32(memory, at, end, record.start) || ReadU32(memory, at, end, tagCount)) return true;
        for (uint32_t j = 0; j < tagCount; ++j) {
            uint32_t tag = 0, offset = 0;
            if (ReadU32(memory, at, end, tag) || ReadU32(memory, at, end, offset)) return true;
            record.tags[tag] = offset;
        }
        archive.records.push_back(std::move(record));
    }
    return at != end || archive.records.empty();
}

// A place in the stored archive that the written one must keep: an object's start, a field,
// or the end of the data. Sorted as they were written: at one offset a field comes before the
// object it holds, and an object's start before its first field.
struct Mark {
    uint32_t offset;
    size_t record;
    int kind; // 0 start, 1 field, 2 end
    uint32_t tag;
    bool operator<(const Mark& other) const {
        return std::make_tuple(offset, kind == 2, record, kind, tag) <
               std::make_tuple(other.offset, other.kind == 2, other.record, other.kind, other.tag);
    }
};

class Matcher {
public:
    Matcher(const Archive& stored, const Archive& written) : stored(stored), written(written) {}

    std::string Run() {
        std::vector<Mark> marks;
        for (size_t i = 0; i < stored.records.size(); ++i) {
            marks.push_back({stored.records[i].start, i, 0, 0});
            for (const auto& [tag, offset] : stored.records[i].tags)
                marks.push_back({offset, i, 1, tag});
        }
        marks.push_back({stored.dataLength, 0, 2, 0});
        std::sort(marks.begin(), marks.end());
        matched.assign(stored.records.size(), SIZE_MAX);
        writtenMatched.assign(written.records.size(), false);

        for (const Mark& mark : marks) {
            const std::string where = Where(mark);
            uint32_t at = 0;
            if (mark.kind == 0) {
                if (MatchObject(mark)) return where + ": no object of the written archive matches it";
                continue;
            }
            if (mark.kind == 2) {
                at = written.dataLength;
            } else {
                const auto& tags = written.records[matched[mark.record]].tags;
                const auto found = tags.find(mark.tag);
                if (found == tags.end()) return where + ": the written archive lacks it";
                at = found->second;
            }
            if (Follows(mark.offset, at)) return where + ": the bytes before it differ, or it moved";
            storedAt = mark.offset;
            writtenAt = at;
        }
        return Leftovers();
    }

private:
    std::string Where(const Mark& mark) const {
        const std::string object = "object " + std::to_string(mark.record);
        if (mark.kind == 0) return object + " (at byte " + std::to_string(mark.offset) + ")";
        if (mark.kind == 2) return "the end of the data";
        return "field " + std::to_string(mark.tag) + " of " + object + " (at byte " +
               std::to_string(mark.offset) + ")";
    }

    // The first written object after the last one matched that the bytes lead to. Objects
    // skipped on the way must lie inside added fields (Leftovers checks).
    bool MatchObject(const Mark& mark) {
        for (size_t k = nextWritten; k < written.records.size(); ++k) {
            const uint32_t at = written.records[k].start;
            if (at < writtenAt || Follows(mark.offset, at)) continue;
            matched[mark.record] = k;
            writtenMatched[k] = true;
            nextWritten = k + 1;
            storedAt = mark.offset;
            writtenAt = at;
            // The fields that the stored object lacks were added since: their bytes are skipped.
            const auto& storedTags = stored.records[mark.record].tags;
            for (const auto& [tag, offset] : written.records[k].tags)
                if (!storedTags.count(tag)) addedStarts.push_back(offset);
            return false;
        }
        return true;
    }

    bool Same(uint32_t storedFrom, uint32_t writtenFrom, uint32_t length) const {
        return std::memcmp(stored.data + storedFrom, written.data + writtenFrom, length) == 0;
    }

    // False when the written bytes from the last matched place to `writtenEnd` are the stored
    // ones up to `storedEnd`, with at most one added field's bytes inserted where it begins.
    bool Follows(uint32_t storedEnd, uint32_t writtenEnd) {
        if (storedEnd < storedAt || writtenEnd < writtenAt) return true;
        const uint32_t storedLength = storedEnd - storedAt;
        const uint32_t writtenLength = writtenEnd - writtenAt;
        if (writtenLength < storedLength) return true;
        const uint32_t added = writtenLength - storedLength;
        if (added == 0) return !Same(storedAt, writtenAt, storedLength);
        for (uint32_t start : addedStarts) {
            if (start < writtenAt || start > writtenEnd - added) continue;
            const uint32_t head = start - writtenAt;
            if (Same(storedAt, writtenAt, head) &&
                Same(storedAt + head, start + added, storedLength - head)) {
                insertions.emplace_back(start, start + added);
                return false;
            }
        }
        return true;
    }

    bool Inserted(uint32_t offset) const {
        return std::any_of(insertions.begin(), insertions.end(), [offset](const auto& range) {
            return offset >= range.first && offset < range.second;
        });
    }

    // Every written object and field that has no stored counterpart lies inside an added field.
    std::string Leftovers() const {
        for (size_t k = 0; k < written.records.size(); ++k) {
            if (!writtenMatched[k] && !Inserted(written.records[k].start))
                return "written object " + std::to_string(k) + " (at byte " +
                       std::to_string(written.records[k].start) + ") stands outside every added field";
        }
        for (size_t j = 0; j < stored.records.size(); ++j) {
            const Record& record = written.records[matched[j]];
            for (const auto& [tag, offset] : record.tags)
                if (!stored.records[j].tags.count(tag) && !Inserted(offset))
                    return "written field " + std::to_string(tag) + " of object " + std::to_string(j) +
                           " holds bytes of the stored archive";
        }
        return "";
    }

    const Archive& stored;
    const Archive& written;
    std::vector<size_t> matched; // stored object -> written object
    std::vector<bool> writtenMatched;
    size_t nextWritten = 0;
    uint32_t storedAt = 0;
    uint32_t writtenAt = 0;
    std::vector<uint32_t> addedStarts;
    std::vector<std::pair<uint32_t, uint32_t>> insertions;
};

} // namespace

std::string StoredArchiveDifference(const MemoryPtr& stored, const MemoryPtr& written) {
    Archive storedArchive, writtenArchive;
    if (Parse(stored, storedArchive)) return "the stored archive has no object table";
    if (Parse(written, writtenArchive)) return "the written archive has no object table";
    return Matcher(storedArchive, writtenArchive).Run();
}

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes ".pfs" packs of versions 0 to 9 in the form CPackFile reads. A pack is its head (the
// magic "pf" and the version digit, then version 0's table of 268-byte records or the index
// of the later versions behind its size) followed by the bytes of every entry, in the order
// the entries are given. Versions 3, 5, 7 and 9 scramble the index with the 20-byte index
// key; versions 4, 5, 8 and 9 XOR each entry's bytes with the data key, the SHA-1 of the
// index before it is scrambled.
//
// The writer needs only the entries' names and sizes: Plan lays the pack out, and the caller
// writes Head() and then each entry's bytes passed through EncodeData, so large files stream
// through without being held. Names are stored as given: the game's charset, "\" between
// folders.
class CPackWriter {
public:
    struct Entry {
        std::string name;
        uint64_t size = 0;
    };

    // A value to store in place of an entry's true offset or size (index: the entry's place
    // in the list given to Plan), for the tests' damaged packs.
    using StoredValue = std::function<uint32_t(size_t index, uint32_t trueValue)>;

    struct Options {
        int version = 6;
        // Scrambles the index of versions 3, 5, 7 and 9.
        std::array<uint8_t, 20> indexKey{};
        // Bytes that come before the pack in its file (an executable it is appended to):
        // offsets of versions 1 to 9 are absolute, those of version 0 stay relative to the
        // pack's start (the reader adds the start).
        uint64_t base = 0;
        // Empty: the true values. Version 0's offsets are given and stored relative.
        StoredValue storedOffset;
        StoredValue storedSize;
    };

    static bool ScramblesIndex(int version) {
        return version == 3 || version == 5 || version == 7 || version == 9;
    }
    static bool KeysData(int version) { return version == 4 || version == 5 || version == 8 || version == 9; }
    // Version 0's records hold a name of at most this many bytes.
    static constexpr size_t kVersion0NameBytes = 260;

    // Lays out a pack of `entries`. True on failure, with the reason in `error`: a version
    // outside 0 to 9, a version 0 name longer than its field or holding a zero byte, or an
    // entry whose offset or size the format's 32 bits cannot hold.
    [[nodiscard]] bool Plan(const std::vector<Entry>& entries, const Options& options, std::string& error);

    // The bytes before the first entry's data.
    const std::string& Head() const { return head; }
    // The whole pack's size: the head and every entry's bytes (the base not counted).
    uint64_t GetPackSize() const { return packSize; }
    // The key of the entries' bytes; all zero for the versions that do not key them.
    const std::array<uint8_t, 20>& GetDataKey() const { return dataKey; }
    // Turns `count` bytes of an entry, the first of them `at` bytes into the entry, into the
    // form they are stored in.
    void EncodeData(char* bytes, size_t count, uint64_t at) const;

private:
    std::string head;
    uint64_t packSize = 0;
    bool keyed = false;
    std::array<uint8_t, 20> dataKey{};
};

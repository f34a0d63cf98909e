/*
 * Tests save_file::Encode and Decode, the container around a serializer archive: four bytes of
 * "BOW" plus a kind letter, a little-endian version, a raw-size word, then a zlib stream of the
 * archive, while versions 1000 and 1001 carry the body uncompressed after an eight-byte header.
 * Archive and ExpectFields write and check the same two fields, PutU32 and GetU32 patch and read
 * header words, and Uncompressed builds old-version files by hand. The tests cover a round trip
 * for each kind, data that does not shrink, every readable version, and a table of damaged files
 * that must all fail.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "save/SaveFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A small archive: field 1 an int, field 2 a text.
MemoryPtr Archive(int32_t number, const std::string& text) {
    CSerializer archive;
    archive.WriteField(number, 1);
    archive.WriteString(text, 2);
    return archive.Finish();
}

void ExpectFields(CSerializer& archive, int32_t number, const std::string& text) {
    int32_t readNumber = -1;
    std::string readText;
    archive.ReadField(readNumber, 1);
    archive.ReadString(readText, 2);
    EXPECT_EQ(readNumber, number);
    EXPECT_EQ(readText, text);
}

Bytes Encoded(const MemoryPtr& raw, char kind) {
    Bytes out;
    std::string error;
    // Encode returns false on success and fills error otherwise; the message is printed when the
    // expectation fails.
    EXPECT_FALSE(save_file::Encode(*raw, kind, out, error)) << error;
    return out;
}

void PutU32(Bytes& bytes, size_t at, uint32_t value) {
    // Little-endian: byte i holds bits 8*i up to 8*i+7, so 1003 = 0x3EB is written as EB 03 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

uint32_t GetU32(const Bytes& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t(bytes[at + i]) << (8 * i);
    return value;
}

// "BOW", kind, version, then `body` as it is.
Bytes Uncompressed(uint32_t version, const Bytes& body) {
    // Only kind and version follow the magic; the body starts at offset 8 with no raw-size word,
    // which is how the 1000 and 1001 cases below are read.
    Bytes out{'B', 'O', 'W', 'G', 0, 0, 0, 0};
    PutU32(out, 4, version);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes ToBytes(const MemoryPtr& memory) {
    return Bytes(memory->GetData(), memory->GetData() + memory->GetSize());
}

TEST(SaveFileTest, EachKindRoundTripsWithTheWrittenHeader) {
    for (const char kind : {save_file::kGameState, save_file::kGlobalData, save_file::kSystemData}) {
        // 3000 repeated x give deflate plenty to shrink; the kind letter at the end makes each
        // archive differ.
        const MemoryPtr raw = Archive(7, std::string(3000, 'x') + kind);
        const Bytes file = Encoded(raw, kind);
        ASSERT_GE(file.size(), 12u);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), std::string("BOW") + kind);
        // 1003 is the version Encode writes.
        EXPECT_EQ(GetU32(file, 4), 1003u);
        EXPECT_EQ(GetU32(file, 8), raw->GetSize());
        EXPECT_LT(file.size(), raw->GetSize()) << "repetitive data shrinks";

        // The body is one zlib stream of exactly the raw bytes.
        Bytes inflated(raw->GetSize() + 16);
        uLongf length = inflated.size();
        // The zlib stream starts right after the 12-byte header.
        ASSERT_EQ(uncompress(inflated.data(), &length, file.data() + 12, file.size() - 12), Z_OK);
        inflated.resize(length);
        EXPECT_EQ(inflated, ToBytes(raw));

        save_file::Contents contents;
        std::string error;
        ASSERT_FALSE(save_file::Decode(file.data(), file.size(), contents, error)) << error;
        EXPECT_EQ(contents.kind, kind);
        EXPECT_EQ(contents.version, 1003u);
        ExpectFields(*contents.archive, 7, std::string(3000, 'x') + kind);
    }
}

TEST(SaveFileTest, DataThatDoesNotShrinkIsStoredWhole) {
    std::string noise;
    // A linear congruential generator with a fixed seed gives the same 500 bytes on every run,
    // taking the top byte of each state.
    uint32_t state = 12345;
    for (int i = 0; i < 500; ++i) {
        state = state * 1103515245 + 12345;
        noise.push_back(char(state >> 24));
    }
    const MemoryPtr raw = Archive(1, noise);
    const Bytes file = Encoded(raw, 'S');
    // The file is larger than header plus raw bytes, so nothing shrank, yet Decode still returns
    // the same fields.
    EXPECT_GT(file.size(), 12 + raw->GetSize());
    save_file::Contents contents;
    std::string error;
    ASSERT_FALSE(save_file::Decode(file.data(), file.size(), contents, error)) << error;
    ExpectFields(*contents.archive, 1, noise);
}

TEST(SaveFileTest, ReadsEveryVersionFrom1000To1099) {
    const MemoryPtr raw = Archive(42, "old");
    struct Case {
        uint32_t version;
        Bytes file;
    };
    // 1000: the INLINE form, by hand: the root's tag count, then (tag, absolute offset)
    // pairs, then the fields.
    Bytes inlineBody(4 + 16);
    // Tag count 2, then tag 1 at offset 20 and tag 2 at offset 24, counted from the body's start:
    // 4 + 16 = 20 is where the int 42 begins, and 24 is where the text's length 3 and its bytes
    // begin.
    PutU32(inlineBody, 0, 2);
    PutU32(inlineBody, 4, 1);
    PutU32(inlineBody, 8, 20);
    PutU32(inlineBody, 12, 2);
    PutU32(inlineBody, 16, 24);
    inlineBody.insert(inlineBody.end(), {42, 0, 0, 0, 3, 0, 0, 0, 'o', 'l', 'd'});
    // A current file with its version word rewritten: 1099 is the highest version the tests expect
    // to read, and 1100 is rejected among the damaged cases.
    Bytes later = Encoded(raw, 'G');
    PutU32(later, 4, 1099);
    Bytes at1002 = Encoded(raw, 'G');
    PutU32(at1002, 4, 1002);
    const Case cases[] = {
        {1000, Uncompressed(1000, inlineBody)},
        {1001, Uncompressed(1001, ToBytes(raw))}, // TABLE, not compressed
        {1002, at1002},
        {1099, later},
    };
    for (const Case& c : cases) {
        save_file::Contents contents;
        std::string error;
        // Each version must give back the same two fields, so what is tested is the body form
        // chosen by the version.
        ASSERT_FALSE(save_file::Decode(c.file.data(), c.file.size(), contents, error)) << c.version << error;
        EXPECT_EQ(contents.version, c.version);
        EXPECT_EQ(contents.kind, 'G');
        ExpectFields(*contents.archive, 42, "old");
    }
}

TEST(SaveFileTest, DamagedFilesAreErrorsNeverZeros) {
    const MemoryPtr raw = Archive(9, std::string(2000, 'q'));
    const Bytes good = Encoded(raw, 'S');
    // Each damaged case copies the good file and makes one change, so only that change can make
    // Decode fail.
    auto with = [&good](auto change) {
        Bytes bytes = good;
        change(bytes);
        return bytes;
    };
    struct Case {
        const char* what;
        Bytes file;
    };
    const Case cases[] = {
        {"empty", {}},
        {"shorter than a header", {'B', 'O', 'W', 'S', 0xEB, 3}},
        {"other magic", with([](Bytes& b) { b[1] = 'A'; })},
        {"version 999", with([](Bytes& b) { PutU32(b, 4, 999); })},
        {"version 1100", with([](Bytes& b) { PutU32(b, 4, 1100); })},
        {"no raw size", Bytes(good.begin(), good.begin() + 10)},
        {"header only", Bytes(good.begin(), good.begin() + 12)},
        {"cut in the stream", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"cut in the checksum", Bytes(good.begin(), good.end() - 2)},
        {"a flipped byte", with([](Bytes& b) { b[b.size() / 2] ^= 0x5A; })},
        {"a flipped checksum", with([](Bytes& b) { b.back() ^= 1; })},
        {"raw size too small", with([&raw](Bytes& b) { PutU32(b, 8, raw->GetSize() - 1); })},
        {"raw size too large", with([&raw](Bytes& b) { PutU32(b, 8, raw->GetSize() + 1); })},
        {"raw size zero", with([](Bytes& b) { PutU32(b, 8, 0); })},
        {"raw size past the cap", with([](Bytes& b) { PutU32(b, 8, save_file::kMaxRawSize + 1); })},
        {"raw size of 4 GiB", with([](Bytes& b) { PutU32(b, 8, 0xFFFFFFFF); })},
        {"raw size beyond deflate's ratio", with([&good](Bytes& b) {
             // One byte more than the compressed body could inflate to at kMaxDeflateRatio output
             // bytes per input byte.
             PutU32(b, 8, uint32_t((good.size() - 12) * save_file::kMaxDeflateRatio + 1));
         })},
        {"bytes after the stream", with([](Bytes& b) { b.push_back(0); })},
        {"1001 archive that is not one", Uncompressed(1001, {1, 2, 3})},
        {"1000 archive that is not one", Uncompressed(1000, {0xFF, 0xFF, 0xFF, 0x7F, 0})},
    };
    // Every case must fail three ways at once: a true return, a non-empty message, and no archive.
    for (const Case& c : cases) {
        save_file::Contents contents;
        std::string error;
        EXPECT_TRUE(save_file::Decode(c.file.data(), c.file.size(), contents, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(contents.archive, nullptr) << c.what;
    }
}

} // namespace

/*
 * Tests URL percent-encoding and decoding, Base64 encoding, and SHA-1 and HMAC-SHA1 against known
 * outputs. Hex turns a digest into lowercase hexadecimal for comparison, and AllBytes gives every
 * byte value for a round trip.
 */
#include <gtest/gtest.h>

#include "core/Base64.h"
#include "core/HmacSha1.h"
#include "core/UrlEncoding.h"

namespace {

// Two characters per byte, high four bits first, so a byte of 0xAB becomes "ab".
std::string Hex(const Sha1Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

// Bytes 0 through 255 in order, one of each.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    return bytes;
}

TEST(EncodingHelpersTest, UrlEncode) {
    // Only letters, digits and - . _ ~ pass through. Every other byte becomes % and two uppercase
    // hex digits, as the multibyte and control-byte rows show.
    EXPECT_EQ(UrlEncode("a b~"), "a%20b~");
    EXPECT_EQ(UrlEncode("AZaz09-._~"), "AZaz09-._~");
    EXPECT_EQ(UrlEncode("+/?=&%"), "%2B%2F%3F%3D%26%25");
    EXPECT_EQ(UrlEncode("\xe6\x97\xa5"), "%E6%97%A5");
    // Built with an explicit length so the leading zero byte stays in the input.
    EXPECT_EQ(UrlEncode(std::string("\0\x7f\xff", 3)), "%00%7F%FF");
    EXPECT_EQ(UrlEncode(""), "");
}

TEST(EncodingHelpersTest, UrlDecode) {
    // Decoding turns + into a space but %2B into a literal +, and accepts hex digits in either
    // case.
    const std::pair<std::string, std::string> cases[] = {
        {"a+b%41", "a bA"},
        {"%e6%97%A5", "\xe6\x97\xa5"},
        {"%4Gx", "\x04x"},                // read as far as the digits go
        {"%G4", std::string(1, '\0')},    // no digit at all gives 0
        {"%%41", std::string{'\0', '1'}}, // "%4" are the two characters after the first "%"
        {"a%", "a%"},                     // a cut-short escape is kept as it stands
        {"a%4", "a%4"},
        {"%", "%"},
        {"%2B+", "+ "},
        {"", ""},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(UrlDecode(text), bytes) << text;
    // Every byte value must survive encoding and then decoding.
    EXPECT_EQ(UrlDecode(UrlEncode(AllBytes())), AllBytes());
}

// Each 3-byte group gives 4 characters, and a final group of 1 or 2 bytes is padded with two or
// one =.
TEST(EncodingHelpersTest, Base64Encode) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"abc", "YWJj"},
        {"ab", "YWI="},
        {"a", "YQ=="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0", 1), "AA=="},
        {"\xff\xfe\xfd", "//79"},
        {"\xfb\xff", "+/8="},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(Base64Encode(bytes.data(), bytes.size()), text) << text;
    // A null pointer with zero length is accepted and gives the empty string.
    EXPECT_EQ(Base64Encode(nullptr, 0), "");
}

TEST(EncodingHelpersTest, Sha1KnownVectors) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"}, // padding fits the block
        {std::string(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"}, // padding needs a new block
        {std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& [bytes, digest] : cases) {
        // The size, not the bytes, labels a failure, since one input is a million bytes long.
        EXPECT_EQ(Hex(Sha1(bytes.data(), bytes.size())), digest) << bytes.size() << " bytes";
    }
}

// Every HMAC-SHA1 case of RFC 2202: keys of 4, 20, 25 and 80 bytes, data over one block.
TEST(EncodingHelpersTest, HmacSha1Rfc2202) {
    // The key is the bytes 1 through 25, one of each.
    std::string counting;
    for (char c = 1; c <= 25; ++c)
        counting += c;
    const std::tuple<std::string, std::string, const char*> cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {counting, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& [key, message, digest] : cases) {
        EXPECT_EQ(Hex(HmacSha1(key, message)), digest) << message;
    }
}

// Keys shorter than 20 bytes are signed like any other, not refused with "".
TEST(EncodingHelpersTest, HmacSha1Base64ForAnyKeyLength) {
    // The Base64 form of the Jefe digest above: its first bytes ef fc df give 7/zf.
    EXPECT_EQ(HmacSha1Base64("Jefe", "what do ya want for nothing?"), "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    // A 19-byte key, just under the digest length.
    EXPECT_EQ(HmacSha1Base64(std::string(19, 'k'), "message"), "IayLPixBm2MnV+dH+XwQfbLEqcU=");
    // An empty key and an empty message still give a full signature.
    EXPECT_EQ(HmacSha1Base64("", ""), "+9sdGxiqbAgyS31ktx+3Y3BpDh0=");
}

} // namespace

/*
 * Tests the text conversions declared in core/TextEncoding.h. ConvertText returns false on success
 * and writes its result into the output string, while ConvertTextLenient returns its result
 * directly. Tables of cases are checked one by one, each failure tagged with its description.
 * Further tests cover the named Shift_JIS and UTF-16 helpers, the mapping from charset kinds, and
 * repeated conversions running at once on several threads.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/TextEncoding.h"

namespace {

// One case serves both directions, so the encoder must also produce exactly the bytes in encoded,
// not just some equivalent form.
struct RoundTrip {
    const char* what;
    TextEncoding encoding;
    std::string encoded;
    std::string utf8;
};

// Each case converts both ways, strictly, so a mapping that differs either way fails.
TEST(IconvConverterTest, StrictRoundTrips) {
    const RoundTrip cases[] = {
        {"0x5C is the backslash, not the yen sign", TextEncoding::CP932, "C:\\a", "C:\\a"},
        {"0x7E is the tilde, not the overline", TextEncoding::CP932, "~", "~"},
        {"0x8160 is the fullwidth tilde", TextEncoding::CP932, "\x81\x60", "\xef\xbd\x9e"},
        {"0x8740 (vendor row) is the circled digit one", TextEncoding::CP932, "\x87\x40", "\xe2\x91\xa0"},
        {"second byte 0x5C", TextEncoding::CP932, "\x95\x5c\x8e\xa6", "\xe8\xa1\xa8\xe7\xa4\xba"},
        {"half-width katakana", TextEncoding::CP932, "\xb1", "\xef\xbd\xb1"},
        {"EUC-JP", TextEncoding::EUC_JP, "\xc6\xfc\xcb\xdc", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"ISO-2022-JP returns to ASCII at the end", TextEncoding::ISO_2022_JP, "a\x1b$BF|K\\\x1b(B",
         "a\xe6\x97\xa5\xe6\x9c\xac"},
        {"UTF-16LE without byte-order mark", TextEncoding::UTF_16LE, std::string("a\0\xe5\x65", 4),
         "a\xe6\x97\xa5"},
        {"UTF-16LE surrogate pair", TextEncoding::UTF_16LE, std::string("\x3d\xd8\x00\xde", 4),
         "\xf0\x9f\x98\x80"},
        {"empty", TextEncoding::CP932, "", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        // out is reused for the second call, so the check after it passes only if ConvertText
        // replaces out's contents rather than appending to them.
        EXPECT_FALSE(ConvertText(c.encoded, c.encoding, TextEncoding::UTF_8, out)) << c.what;
        EXPECT_EQ(out, c.utf8) << c.what;
        EXPECT_FALSE(ConvertText(c.utf8, TextEncoding::UTF_8, c.encoding, out)) << c.what;
        EXPECT_EQ(out, c.encoded) << c.what;
    }
}

// For each input, strict ConvertText must report failure (return true) and ConvertTextLenient must
// give exactly lenient, which may drop bytes or put '?' in their place.
struct BadInput {
    const char* what;
    TextEncoding from;
    TextEncoding to;
    std::string input;
    std::string lenient;
};

TEST(IconvConverterTest, StrictFailsWhereLenientSkipsOrSubstitutes) {
    const BadInput cases[] = {
        {"lead byte cut short", TextEncoding::CP932, TextEncoding::UTF_8, "a\x82", "a"},
        {"lead byte before an invalid second byte", TextEncoding::CP932, TextEncoding::UTF_8, "\x81\x20z",
         " z"},
        {"undefined single byte", TextEncoding::CP932, TextEncoding::UTF_8, "a\xfdz", "az"},
        {"invalid UTF-8", TextEncoding::UTF_8, TextEncoding::UTF_8, "a\xffz\xe3\x81", "az"},
        {"lone surrogate drops one unit", TextEncoding::UTF_16LE, TextEncoding::UTF_8,
         std::string("\x00\xd8\x41\x00", 4), "A"},
        {"odd last byte of UTF-16", TextEncoding::UTF_16LE, TextEncoding::UTF_8, std::string("A\0B", 3), "A"},
        {"unmappable in code page 932", TextEncoding::UTF_8, TextEncoding::CP932, "a\xc3\xa9z", "a?z"},
        {"unmappable emoji", TextEncoding::UTF_8, TextEncoding::EUC_JP, "\xf0\x9f\x98\x80!", "?!"},
        // The substitute must leave the two-byte set first, and the text must end in ASCII.
        {"substitute inside ISO-2022-JP", TextEncoding::UTF_8, TextEncoding::ISO_2022_JP,
         "\xe6\x97\xa5\xc3\xa9\xe6\x9c\xac", "\x1b$BF|\x1b(B?\x1b$BK\\\x1b(B"},
    };
    for (const auto& c : cases) {
        std::string out;
        // Only the failure flag is checked; whatever strict conversion leaves in out is not
        // examined.
        EXPECT_TRUE(ConvertText(c.input, c.from, c.to, out)) << c.what;
        EXPECT_EQ(ConvertTextLenient(c.input, c.from, c.to), c.lenient) << c.what;
    }
}

TEST(IconvConverterTest, NamedConversions) {
    // The trailing backslash survives both directions, as in the 0x5C round-trip case.
    EXPECT_EQ(SjisToUtf8("\x83\x65\x83\x58\x83\x67\\"), "\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88\\");
    EXPECT_EQ(Utf8ToSjis("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88~"), "\x83\x65\x83\x58\x83\x67~");
    // Like the lenient conversion, the named helper puts '?' where a character has no mapping.
    EXPECT_EQ(Utf8ToSjis("x\xc3\xa9"), "x?");
    EXPECT_EQ(SjisToUtf16("a\x87\x40"), u"a\u2460");
    EXPECT_EQ(Utf16ToSjis(u"\u2460\uff5e"), "\x87\x40\x81\x60");
    EXPECT_EQ(Utf8ToUtf16("\xf0\x9f\x98\x80"), u"\U0001F600");
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600z"), "\xf0\x9f\x98\x80z");
    // A lone low surrogate is dropped and the character after it is kept.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00)) + u"b"), "b");
}

TEST(IconvConverterTest, CharsetKindConversions) {
    // SHIFT_JIS maps to CP932, so the helpers below follow the code page 932 mappings tested
    // above.
    EXPECT_EQ(EncodingOf(SHIFT_JIS), TextEncoding::CP932);
    EXPECT_EQ(EncodingOf(EUC_JP), TextEncoding::EUC_JP);
    EXPECT_EQ(EncodingOf(UTF_8), TextEncoding::UTF_8);

    EXPECT_EQ(ToUtf8("\x93\xfa", SHIFT_JIS), "\xe6\x97\xa5");
    EXPECT_EQ(ToUtf8("\xc6\xfc", EUC_JP), "\xe6\x97\xa5");
    EXPECT_EQ(FromUtf8("\xe6\x97\xa5", SHIFT_JIS), "\x93\xfa");
    EXPECT_EQ(FromUtf8("\xe6\x97\xa5", EUC_JP), "\xc6\xfc");
    // UTF-8 passes through untouched, even when it is not valid.
    EXPECT_EQ(ToUtf8("a\xff", UTF_8), "a\xff");
    // FromUtf8 likewise leaves invalid UTF-8 as it is when the target is UTF-8.
    EXPECT_EQ(FromUtf8("a\xff", UTF_8), "a\xff");
}

// Conversion state is per thread: a shared ISO-2022-JP handle would mix shift states.
TEST(IconvConverterTest, ThreadsConvertIndependently) {
    // ASCII between the two-byte characters makes each conversion shift out and back in, so shared
    // shift state would corrupt the output.
    const std::string utf8 = "\xe6\x97\xa5 a \xe6\x9c\xac";
    std::string expected;
    ASSERT_FALSE(ConvertText(utf8, TextEncoding::UTF_8, TextEncoding::ISO_2022_JP, expected));
    // Each thread writes only its own counter, so no locking is needed; the counters are read only
    // after every thread has joined.
    std::vector<int> failures(4, 0);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < failures.size(); ++t) {
        // t is captured by value so each thread keeps its own index; everything else is shared by
        // reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                std::string there, back;
                // Each round trip uses fresh strings, and a failure or mismatch in either
                // direction adds one to that thread's count.
                if (ConvertText(utf8, TextEncoding::UTF_8, TextEncoding::ISO_2022_JP, there) ||
                    there != expected ||
                    ConvertText(there, TextEncoding::ISO_2022_JP, TextEncoding::UTF_8, back) ||
                    back != utf8) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (size_t t = 0; t < failures.size(); ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}

} // namespace

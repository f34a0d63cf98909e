/*
 * Checks the text functions of the [var] tag by calling the handler with parameters and reading
 * back the variable r. These cover length, search, cutting, array joining and splitting, encoding
 * conversion and web encodings. Make rebuilds the engine, mode, sound and variable tags whenever a
 * test needs another engine encoding, and TearDown restores the Shift_JIS global for later tests.
 * Run clears only r before each call and reports "<unset>" when nothing was written.
 * ExpectOneError consumes exactly one logged line per failing call, so later checks of an empty
 * log see only new errors.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/File.h"
#include "core/TextEncoding.h"
#include "tags/ModeTags.h"
#include "tags/SoundTags.h"
#include "tags/VariableTags.h"

namespace {

// The expected error texts are matched as substrings of the logged line, so any prefix the engine
// puts before them does not matter.
const std::string kNegative = "positionパラメータまたはlengthパラメータに負の値が設定されています。";
const std::string kPastEnd =
    "positionパラメータとlengthパラメータの合計が、sourceパラメータの長さを超えています。";
const std::string kNoTarget = "変換先文字コード(to)の指定がありません。";
const std::string kNoSource = "変換元(source)の指定がありません。";
const std::string kBadTarget = "変換先文字コード(to)の指定が不正です。";

// Shift_JIS "あい" and "ソ" (whose second byte is the backslash).
const std::string kSjisAI = "\x82\xA0\x82\xA2";
const std::string kSjisSo = "\x83\x5C";

// The variable family on a fake engine in one text encoding; error engine->log land in `engine->log`.
class VariableTagsTextTest : public ::testing::Test {
protected:
    void SetUp() override { Make(SHIFT_JIS); }
    // Make changes the process-wide charset, and that setting outlives the fixture, so it is put
    // back here.
    void TearDown() override { SetCharsetKind(SHIFT_JIS); }

    // Objects are destroyed in reverse dependency order, tags then sound then modes, before engine
    // is replaced, because each one references the one built before it. The map is then emptied
    // and refilled so that map.at finds the new instance's handlers.
    void Make(CharsetKind kind) {
        SetCharsetKind(kind);
        tags.reset();
        sound.reset();
        modes.reset();
        engine = std::make_unique<CFakeEngine>(kind);
        modes = std::make_unique<CModeTags>(*engine);
        sound = std::make_unique<CSoundTags>(*engine, *modes, std::make_shared<CFileFactory>(), nullptr);
        tags = std::make_unique<CVariableTags>(*engine, *sound);
        map.clear();
        tags->AddTags(map);
    }

    // Runs [var name=r system=...] with the parameters and returns r ("<unset>" when absent).
    std::string Run(const std::string& system, CScriptBlock::Params params) {
        // Only r itself: its elements are what "explode" leaves.
        if (engine->Variables().Entries().count("r") != 0) engine->Variables().Clear("r");
        // name and system are written last, so they override any same keys in the copied params.
        params["name"] = "r";
        params["system"] = system;
        CScriptBlock block("var", 1);
        block.params = params;
        map.at("var")(block, false);
        // Find returns null when the handler stored nothing, which Run turns into a marker
        // distinct from an empty result.
        const CVariant* value = engine->Variables().Find("r");
        return value ? value->ToString() : "<unset>";
    }
    // The one error line's message check.
    void ExpectOneError(const std::string& message) {
        // ASSERT stops the test on a wrong count, so log[0] is never read from an empty log.
        // Clearing afterwards lets the next call be checked on its own.
        ASSERT_EQ(engine->log.size(), 1u);
        EXPECT_NE(engine->log[0].find(message), std::string::npos) << engine->log[0];
        engine->log.clear();
    }

    std::unique_ptr<CFakeEngine> engine;
    std::unique_ptr<CModeTags> modes;
    std::unique_ptr<CSoundTags> sound;
    std::unique_ptr<CVariableTags> tags;
    TagMap map;
};

struct TextCase {
    CScriptBlock::Params params;
    std::string expected;
};

TEST_F(VariableTagsTextTest, LengthCountsBytesOrCharacters) {
    // Mode 0 or no mode counts bytes, giving 4 for two double-byte characters. Mode 1 counts
    // characters, so "a" plus two gives 3. Any other mode, even an empty one, writes nothing, and
    // a missing source gives 0.
    const TextCase cases[] = {
        {{{"source", kSjisAI}}, "4"},
        {{{"source", kSjisAI}, {"mode", "0"}}, "4"},
        {{{"source", kSjisAI}, {"mode", "1"}}, "2"},
        {{{"source", "a" + kSjisAI}, {"mode", "1"}}, "3"},
        {{{"source", kSjisAI}, {"mode", "2"}}, "<unset>"},
        {{{"source", kSjisAI}, {"mode", ""}}, "<unset>"},
        {{}, "0"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Run("length", c.params), c.expected) << c.params.size();
}

TEST_F(VariableTagsTextTest, LengthInCharactersFollowsTheEngineEncoding) {
    Make(UTF_8);
    // In UTF-8, "aあい" is 1 + 3 + 3 = 7 bytes but 3 characters.
    EXPECT_EQ(Run("length", {{"source", "aあい"}, {"mode", "1"}}), "3");
    EXPECT_EQ(Run("length", {{"source", "aあい"}}), "7");
}

// A byte search would find the backslash inside "ソ" and the tail of "あ".
TEST_F(VariableTagsTextTest, FindMatchesWholeCharactersOnly) {
    // Results are byte offsets. For example, the second character of "x" + kSjisAI starts at 1 + 2
    // = 3, and an empty needle matches at 0. A needle that begins on the trail byte of a character
    // never matches.
    const TextCase cases[] = {
        {{{"source", "abcabc"}, {"string", "c"}}, "2"},
        {{{"source", "abcabc"}, {"string", "z"}}, "-1"},
        {{{"source", "abc"}, {"string", ""}}, "0"},
        {{{"source", ""}, {"string", "a"}}, "-1"},
        {{{"source", kSjisSo}, {"string", "\\"}}, "-1"},
        {{{"source", kSjisSo + "\\"}, {"string", "\\"}}, "2"},
        {{{"source", "\x82\xA0"
                     "A"},
          {"string", "\xA0"
                     "A"}},
         "-1"},
        {{{"source", "x" + kSjisAI}, {"string", "\x82\xA2"}}, "3"},
        {{{"source", kSjisAI}, {"string", "\x82"}}, "-1"}, // a lead byte alone is no character
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Run("find", c.params), c.expected) << c.params.at("source");
}

TEST_F(VariableTagsTextTest, SubstrCutsBytesOrCharacters) {
    // position and length take leading whitespace, a sign and decimal digits and stop at the first
    // other character, so " +1x" is 1 and "0x2" is 0. For the range test, kSjisAI with position 1
    // and length 3 gives 1 + 3 = 4, which does not exceed its 4 bytes, and the cut in mode 1 then
    // yields the second character. An unknown mode writes nothing and logs nothing.
    const TextCase cases[] = {
        {{{"source", "abc"}, {"position", "2"}, {"length", "0"}}, ""},
        {{{"source", "abc"}, {"position", "1"}, {"length", "2"}}, "bc"},
        {{{"source", "abc"}, {"position", " +1x"}, {"length", "1"}}, "b"},
        {{{"source", "abc"}, {"position", "0x2"}, {"length", "1"}}, "a"}, // no hexadecimal here
        {{{"source", "a" + kSjisAI}, {"position", "1"}, {"length", "1"}, {"mode", "1"}}, "\x82\xA0"},
        {{{"source", "a" + kSjisAI}, {"position", "1"}, {"length", "2"}}, "\x82\xA0"},
        // The range test is made in bytes even when characters are cut.
        {{{"source", kSjisAI}, {"position", "1"}, {"length", "3"}, {"mode", "1"}}, "\x82\xA2"},
        {{{"source", "abc"}, {"position", "0"}, {"length", "1"}, {"mode", "2"}}, "<unset>"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Run("substr", c.params), c.expected) << c.params.at("position");
    EXPECT_TRUE(engine->log.empty());
}

TEST_F(VariableTagsTextTest, SubstrReportsRangesItCannotCut) {
    struct ErrorCase {
        CScriptBlock::Params params;
        // Each case binds to a namespace-level message constant, which outlives the array.
        const std::string& message;
    };
    // The sign check comes before the mode check, so mode 2 with a negative position still reports
    // kNegative. Two INT_MAX values must be reported as past the end rather than wrap to a
    // negative sum. In mode 1, kSjisAI with position 2 and length 3 gives 5 against 4 bytes.
    const ErrorCase cases[] = {
        {{{"source", "abc"}, {"position", "2"}, {"length", "2"}}, kPastEnd},
        {{{"source", "abc"}, {"position", "-1"}, {"length", "1"}}, kNegative},
        {{{"source", "abc"}, {"position", "-1"}, {"length", "1"}, {"mode", "2"}}, kNegative},
        {{{"source", "abc"}, {"position", "0"}, {"length", "-1"}}, kNegative},
        {{{"source", "abc"}, {"position", "2147483647"}, {"length", "2147483647"}}, kPastEnd},
        {{{"source", kSjisAI}, {"position", "2"}, {"length", "3"}, {"mode", "1"}}, kPastEnd},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(Run("substr", c.params), "<unset>");
        ExpectOneError(c.message);
    }
}

TEST_F(VariableTagsTextTest, ImplodeJoinsTheArrayElements) {
    // implode reads a.size and joins a.0 through a.(size-1) with the delimiter, "," by default. A
    // missing element joins as empty, a negative size gives an empty string, and no source writes
    // nothing.
    auto& vars = engine->Variables();
    vars.SetInt("a.size", 3);
    vars.SetString("a.0", "a");
    vars.SetString("a.2", "c"); // a.1 missing: an empty element
    EXPECT_EQ(Run("implode", {{"source", "a"}}), "a,,c");
    vars.SetString("a.1", "b");
    EXPECT_EQ(Run("implode", {{"source", "a"}, {"delimiter", ""}}), "abc");
    EXPECT_EQ(Run("implode", {{"source", "a"}, {"delimiter", " / "}}), "a / b / c");
    vars.SetInt("a.size", -2);
    EXPECT_EQ(Run("implode", {{"source", "a"}}), "");
    EXPECT_EQ(Run("implode", {}), "<unset>");
}

TEST_F(VariableTagsTextTest, ImplodeOfAHugeSizeStaysBounded) {
    // Every element is missing and the delimiter is empty, so the only correct join is empty. The
    // call must also return despite the INT_MAX size.
    engine->Variables().SetInt("a.size", 2147483647);
    const std::string joined = Run("implode", {{"source", "a"}, {"delimiter", ""}});
    EXPECT_EQ(joined, "");
}

TEST_F(VariableTagsTextTest, ExplodeSplitsWithEscapes) {
    struct Case {
        CScriptBlock::Params params;
        std::vector<std::string> pieces;
    };
    // Splitting uses delimiter, "," by default. The escape character, a backslash by default, is
    // dropped and makes the next character literal. An empty delimiter keeps the source whole, an
    // empty escape turns escaping off, and a trailing delimiter adds an empty last piece.
    const Case cases[] = {
        {{{"source", "a,b\\,c"}}, {"a", "b,c"}},
        {{{"source", ""}}, {""}},
        {{{"source", "1::2::"}, {"delimiter", "::"}}, {"1", "2", ""}},
        {{{"source", "a,b"}, {"delimiter", ""}}, {"a,b"}},
        {{{"source", "a#,b\\,c"}, {"escape", "#"}}, {"a,b\\", "c"}},
        {{{"source", "a\\,b"}, {"escape", ""}}, {"a\\", "b"}},
        // The escaped character is copied whole: "ソ" keeps its backslash byte.
        {{{"source", "\\" + kSjisSo + ",x"}}, {kSjisSo, "x"}},
    };
    for (const Case& c : cases) {
        auto& vars = engine->Variables();
        // Clearing the whole store keeps an element from an earlier case from passing for a piece.
        vars.Clear("");
        Run("explode", c.params);
        ASSERT_EQ(vars.GetInt("r.size"), static_cast<int>(c.pieces.size())) << c.params.at("source");
        for (size_t i = 0; i < c.pieces.size(); ++i)
            EXPECT_EQ(vars.GetString("r." + std::to_string(i)), c.pieces[i]) << c.params.at("source");
    }
}

TEST_F(VariableTagsTextTest, ExplodeLeavesLongerOldElementsAndNeedsASource) {
    auto& vars = engine->Variables();
    // explode writes r.size and r.0 up to r.(n-1) only, so the stale r.2 survives. Without a
    // source, not even r.size is written.
    vars.SetString("r.2", "old");
    Run("explode", {{"source", "x,y"}});
    EXPECT_EQ(vars.GetInt("r.size"), 2);
    EXPECT_EQ(vars.GetString("r.2"), "old");
    vars.Clear("");
    Run("explode", {});
    EXPECT_EQ(vars.Size(), 0u);
}

TEST_F(VariableTagsTextTest, ConvertEncodingBetweenTheFourNames) {
    const std::string utf8 = "日本語テキスト";
    const std::string sjis = Utf8ToSjis(utf8);
    const std::string euc = ConvertTextLenient(utf8, TextEncoding::UTF_8, TextEncoding::EUC_JP);
    const std::string jis = ConvertTextLenient(utf8, TextEncoding::UTF_8, TextEncoding::ISO_2022_JP);
    // The expected texts come from the library converters, so the tag is compared against those
    // rather than literal bytes. "to" must be one of sjis, utf8, euc or jis. An absent or
    // unrecognised "from" such as "SJIS" falls back to detection.
    const TextCase cases[] = {
        {{{"source", sjis}, {"from", "sjis"}, {"to", "utf8"}}, utf8},
        {{{"source", utf8}, {"from", "utf8"}, {"to", "euc"}}, euc},
        {{{"source", euc}, {"from", "euc"}, {"to", "jis"}}, jis},
        {{{"source", jis}, {"from", "jis"}, {"to", "sjis"}}, sjis},
        // Detected when "from" is absent or unknown.
        {{{"source", utf8}, {"to", "sjis"}}, sjis},
        {{{"source", sjis}, {"from", "SJIS"}, {"to", "utf8"}}, utf8},
        {{{"source", euc}, {"to", "utf8"}}, utf8},
        {{{"source", jis}, {"to", "utf8"}}, utf8},
        {{{"source", "plain"}, {"to", "jis"}}, "plain"},
        // Also valid Shift_JIS (as half-width katakana), but read as kana in EUC-JP.
        {{{"source", ConvertTextLenient("ひらがな", TextEncoding::UTF_8, TextEncoding::EUC_JP)},
          {"to", "utf8"}},
         "ひらがな"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Run("convert_encoding", c.params), c.expected) << c.params.at("to");
    EXPECT_TRUE(engine->log.empty());
}

// Only the start of a long text is examined, and a character cut there does not spoil it.
TEST_F(VariableTagsTextTest, ConvertEncodingDetectsFromTheStartOfLongText) {
    // A four-character run is repeated until the text passes 10000 bytes. The Shift_JIS input then
    // gets a second leading x, which moves its character boundaries to other offsets than the
    // UTF-8 text's.
    std::string utf8 = "x";
    while (utf8.size() < 10000)
        utf8 += "かな漢字";
    EXPECT_EQ(Run("convert_encoding", {{"source", utf8}, {"to", "sjis"}}), Utf8ToSjis(utf8));
    const std::string sjis = "x" + Utf8ToSjis(utf8);
    EXPECT_EQ(Run("convert_encoding", {{"source", sjis}, {"to", "utf8"}}), "x" + utf8);
}

// Text that no encoding reads whole is taken as the engine's own, its bad bytes dropped.
TEST_F(VariableTagsTextTest, ConvertEncodingFallsBackToTheEngineEncoding) {
    // The trailing 0xFF makes the text invalid in every encoding tried, so it is read as the
    // engine's encoding, Shift_JIS here, and the bad byte is dropped. After Make(UTF_8), UTF-8
    // plays that role.
    const std::string broken = kSjisAI + "\xFF";
    EXPECT_EQ(Run("convert_encoding", {{"source", broken}, {"to", "utf8"}}), "あい");
    Make(UTF_8);
    EXPECT_EQ(Run("convert_encoding", {{"source", "あ\xFF"}, {"to", "sjis"}}), "\x82\xA0");
}

TEST_F(VariableTagsTextTest, ConvertEncodingReportsMissingOrUnknownTargets) {
    struct ErrorCase {
        CScriptBlock::Params params;
        const std::string& message;
    };
    // A missing "to" is reported before a missing source, so empty params give kNoTarget. Only the
    // exact names are accepted, so "utf-8" and an empty "to" are refused.
    const ErrorCase cases[] = {
        {{}, kNoTarget},
        {{{"source", "a"}}, kNoTarget},
        {{{"to", "utf8"}}, kNoSource},
        {{{"source", "a"}, {"from", "sjis"}, {"to", "utf-8"}}, kBadTarget},
        {{{"source", "a"}, {"to", ""}}, kBadTarget},
    };
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(Run("convert_encoding", c.params), "<unset>");
        ExpectOneError(c.message);
    }
}

TEST_F(VariableTagsTextTest, ToUtf8AndToSjisIgnoreTheEngineEncoding) {
    // to_utf8 always reads Shift_JIS and to_sjis always writes it, whichever encoding Make gave
    // the engine.
    for (CharsetKind kind : {SHIFT_JIS, UTF_8}) {
        Make(kind);
        EXPECT_EQ(Run("to_utf8", {{"source", kSjisAI}}), "あい");
        EXPECT_EQ(Run("to_sjis", {{"source", "あい"}}), kSjisAI);
    }
}

TEST_F(VariableTagsTextTest, CharacterReferencesBecomeUtf8) {
    // References may be decimal or hexadecimal with x or X. A missing ";" ends the number at the
    // first non-digit, so "&#65xB" gives "AB". An "&" not followed by "#" is kept as it is, "&#"
    // with no digits becomes the same three-byte marker as an invalid value, and bytes outside
    // references pass through unconverted.
    const TextCase cases[] = {
        {{{"source", "A&#12354;B"}},
         "A\xE3\x81\x82"
         "B"},
        {{{"source", "&#x41;&#66;"}}, "AB"},
        {{{"source", "&#65xB"}}, "AB"},
        {{{"source", "&#X3042;"}}, "\xE3\x81\x82"},
        {{{"source", "&#65"}}, "A"},
        {{{"source", "a&b&#"}}, "a&b\xEF\xBF\xBD"},
        {{{"source", kSjisAI + "&#65;"}}, kSjisAI + "A"},
        // Beyond 16 bits the whole code point is kept.
        {{{"source", "&#x1F600;"}}, "\xF0\x9F\x98\x80"},
        {{{"source", "&#128512;"}}, "\xF0\x9F\x98\x80"},
        // Zero, surrogates and values past U+10FFFF name no character.
        {{{"source", "&#0;"}}, "\xEF\xBF\xBD"},
        {{{"source", "&#xD800;"}}, "\xEF\xBF\xBD"},
        {{{"source", "&#x110000;"}}, "\xEF\xBF\xBD"},
        {{{"source", "&#99999999999999999999;x"}}, "\xEF\xBF\xBDx"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(Run("character_reference_to_utf8", c.params), c.expected) << c.params.at("source");
}

TEST_F(VariableTagsTextTest, WebEncodings) {
    struct Case {
        const char* system;
        CScriptBlock::Params params;
        std::string expected;
    };
    // url_encode keeps letters, digits and "-._~" and writes every other byte as upper-case %XX,
    // with a space as %20. url_decode accepts lower-case hex and turns + into a space. Base64 of 4
    // bytes is one 3-byte group plus one leftover byte, so 8 characters ending in "==". A missing
    // source gives an empty string rather than leaving r unset.
    const Case cases[] = {
        {"url_encode", {{"source", "a b&c~-._/" + kSjisAI}}, "a%20b%26c~-._%2F%82%A0%82%A2"},
        {"url_decode", {{"source", "a+b%26c%82%a0"}}, "a b&c\x82\xA0"},
        {"base64_encode", {{"source", "abcd"}}, "YWJjZA=="},
        {"base64_encode", {{"source", std::string("\0\xFF", 2)}}, "AP8="},
        {"base64_encode", {}, ""},
        {"hmac_sha1_base64",
         {{"key", std::string(20, '\x0B')}, {"message", "Hi There"}},
         "thcxhlUFcmTii8C2+zeMjvFGvgA="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.system, c.params), c.expected) << c.system;
}

// Keys shorter than the digest are padded as the HMAC standard says, not refused.
TEST_F(VariableTagsTextTest, HmacSignsWithShortKeysToo) {
    EXPECT_EQ(Run("hmac_sha1_base64", {{"key", "Jefe"}, {"message", "what do ya want for nothing?"}}),
              "7/zfauXrL6LSdBbV8YTfnCWafHk=");
    // With neither key nor message, both are taken as empty and a digest is still written.
    EXPECT_EQ(Run("hmac_sha1_base64", {}), "+9sdGxiqbAgyS31ktx+3Y3BpDh0=");
}

} // namespace

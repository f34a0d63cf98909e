/*
 * Checks how the shell splits parameter text, recognises URLs, and sends launches and native calls
 * to the back ends installed by SetSystemServices. RecordingLauncher and RecordingLibraries keep
 * each request instead of acting on it. The fixture installs them in SetUp and clears the services
 * in TearDown, so tests outside the fixture run with no back ends. Calls that return bool give
 * false on success and true on failure.
 */
#include <gtest/gtest.h>

#include "ShellTestFixture.h"
#include "shell/SystemServices.h"

namespace {

// Whitespace separates words, quotes group them, and backslashes escape only before a quote. For
// example, in a\\"b c" the two backslashes before the quote become one, and the quote then opens a
// group, giving a\b c. A doubled quote inside quotes gives one literal quote. Shell characters
// such as $( ; ` * stay as plain words.
TEST(SystemServicesTest, ParametersSplitAsWindowsProgramsSplitThem) {
    const struct {
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"a b\tc", {"a", "b", "c"}},
        {"\"b c\" d", {"b c", "d"}},
        {"x\"y z\"w", {"xy zw"}},
        {"\"\"", {""}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"unclosed rest", {"unclosed rest"}},
        {"\\\"quote\\\"", {"\"quote\""}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"c:\\path\\to\\file", {"c:\\path\\to\\file"}},
        {"\"in \"\"quotes\"\"\"", {"in \"quotes\""}},
        {"$(rm -rf ~) ; `id` *", {"$(rm", "-rf", "~)", ";", "`id`", "*"}},
    };
    // Under UTF-8 each byte stands alone; the next test shows Shift_JIS changing how a 0x5C byte
    // is read.
    SetCharsetKind(UTF_8);
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandParameters(c.text), c.expected) << c.text;
}

TEST(SystemServicesTest, ShiftJisSecondBytesAreNoBackslashes) {
    // The charset kind is global, so it is restored for the tests that follow.
    const CharsetKind previous = GetCharsetKind();
    SetCharsetKind(SHIFT_JIS);
    // "ソ" is 0x83 0x5C: its second byte before the quote must not escape it.
    EXPECT_EQ(SplitCommandParameters("\"\x83\x5c\" b"), (std::vector<std::string>{"\x83\x5c", "b"}));
    SetCharsetKind(previous);
}

// A URL needs a scheme of two or more characters before a colon. The scheme starts with a letter
// and goes on with letters, digits, '+', '-' or '.'. That is why "C:\..." fails, as do a leading
// digit, a space, a slash before the colon and an empty scheme.
TEST(SystemServicesTest, UrlsAreTextsWithAScheme) {
    for (const char* url : {"https://example.org/", "mailto:someone@example.org", "x-game+1.2:rest", "ab:"})
        EXPECT_TRUE(IsUrl(url)) << url;
    for (const char* other :
         {"C:\\games\\readme.txt", "readme.txt", ":x", "1http://x", "a b:c", "", "dir/a:b"})
        EXPECT_FALSE(IsUrl(other)) << other;
}

// Reports success for every launch, and gives exit code 3 to a waited one so the test can see the
// code pass through.
class RecordingLauncher : public IProgramLauncher {
public:
    struct Call {
        Target kind;
        std::string target;
        std::vector<std::string> arguments;
        bool wait;
    };
    std::vector<Call> calls;
    bool Launch(Target kind, const std::string& target, const std::vector<std::string>& arguments, bool wait,
                int* exitCode) override {
        calls.push_back({kind, target, arguments, wait});
        if (wait && exitCode) *exitCode = 3;
        return false;
    }
};

// Answers function(parameter) so a result proves the call reached it; FreeAll empties the record.
class RecordingLibraries : public INativeLibraries {
public:
    std::vector<std::string> libraries;
    std::string Call(const std::string& library, const std::string& function,
                     const std::string& parameter) override {
        libraries.push_back(library);
        return function + "(" + parameter + ")";
    }
    void FreeAll() override { libraries.clear(); }
};

class SystemServicesFixture : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        SetCharsetKind(UTF_8);
        files->AddFile("/games/demo/readme.txt", "text");
        // Stored in mixed case so that the request "tools\\config" must be matched without regard
        // to case.
        files->AddFile("/games/demo/Tools/Config", "program");
        EXPECT_FALSE(files->SetCurrentFolder("/games/demo", UTF_8));
        SystemServices services;
        services.nativeLibraries = libraries;
        services.launcher = launcher;
        SetSystemServices(services);
    }
    void TearDown() override {
        SetSystemServices({});
        StartupFixture::TearDown();
    }
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    std::shared_ptr<RecordingLibraries> libraries = std::make_shared<RecordingLibraries>();
};

// The URL is opened and its "ignored" parameters are dropped. The existing file becomes a full
// path, the mixed-case path gets split arguments, and a name found nowhere in the folder goes out
// as NAME. code ends as 3 because only the second call waited.
TEST_F(SystemServicesFixture, ShellExecuteChoosesWhatToStart) {
    using Target = IProgramLauncher::Target;
    int code = -1;
    EXPECT_FALSE(ShellExecuteAndWait("https://example.org/?a=1&b=2", "ignored", false, &code));
    EXPECT_FALSE(ShellExecuteAndWait("readme.txt", "", true, &code));
    EXPECT_FALSE(ShellExecuteAndWait("tools\\config", "-x \"a b\"", false, nullptr));
    EXPECT_FALSE(ShellExecuteAndWait("helper", "1", false, nullptr));
    EXPECT_EQ(code, 3);
    ASSERT_EQ(launcher->calls.size(), 4u);
    EXPECT_EQ(launcher->calls[0].kind, Target::OPEN);
    EXPECT_EQ(launcher->calls[0].target, "https://example.org/?a=1&b=2");
    EXPECT_TRUE(launcher->calls[0].arguments.empty());
    EXPECT_EQ(launcher->calls[1].kind, Target::PATH);
    EXPECT_EQ(launcher->calls[1].target, "/games/demo/readme.txt");
    EXPECT_TRUE(launcher->calls[1].wait);
    // Game data were named on a case-insensitive file system.
    EXPECT_EQ(launcher->calls[2].kind, Target::PATH);
    EXPECT_EQ(launcher->calls[2].target, "/games/demo/Tools/Config");
    EXPECT_EQ(launcher->calls[2].arguments, (std::vector<std::string>{"-x", "a b"}));
    EXPECT_EQ(launcher->calls[3].kind, Target::NAME);
    EXPECT_EQ(launcher->calls[3].target, "helper");
}

// Even a path to a program is only opened, never waited on. An empty name reports failure.
TEST_F(SystemServicesFixture, ShellOpenNeverRunsAProgram) {
    EXPECT_FALSE(ShellOpen("tools\\config"));
    EXPECT_FALSE(ShellOpen("https://example.org/"));
    ASSERT_EQ(launcher->calls.size(), 2u);
    for (const auto& call : launcher->calls) {
        EXPECT_EQ(call.kind, IProgramLauncher::Target::OPEN);
        EXPECT_FALSE(call.wait);
    }
    EXPECT_TRUE(ShellOpen(""));
}

// Backslashes become '/' before the library is named. An empty library name gives an empty result,
// and FreeLoadedLibraries reaches the back end's FreeAll.
TEST_F(SystemServicesFixture, NativeCallsGetSystemSeparators) {
    EXPECT_EQ(CallNativeFunction("plugins\\ext.dll", "Run", "p"), "Run(p)");
    EXPECT_EQ(libraries->libraries, std::vector<std::string>{"plugins/ext.dll"});
    EXPECT_EQ(CallNativeFunction("", "Run", "p"), "");
    FreeLoadedLibraries();
    EXPECT_TRUE(libraries->libraries.empty());
}

// With no back ends, each call gives its failure value: true, an empty string, or a font set left
// as it was.
TEST(SystemServicesTest, MissingBackEndsReportFailure) {
    SetSystemServices({});
    int major = 0;
    int minor = 0;
    EXPECT_TRUE(GetWindowsVersion(major, minor));
    EXPECT_TRUE(ShellExecuteAndWait("x", "", false));
    EXPECT_EQ(CallNativeFunction("x.so", "f", ""), "");
    EXPECT_EQ(GetModuleFilePath(), "");
    EXPECT_EQ(GetSpecialFolderPath(5), "");
    std::set<std::string> names{"kept"};
    EnumerateFontFamilies(names, false, false, false);
    EXPECT_EQ(names, std::set<std::string>{"kept"});
}

} // namespace

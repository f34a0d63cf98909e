#include <gtest/gtest.h>

#include <optional>

#include "core/FileName.h"

namespace {

struct FileNameCase {
    std::string path;
    char separator;
    CharsetKind charset;
    std::string directory, directoryWithSeparator, fileName, stem, extension, withoutExtension;
};

class FileNameSplit : public ::testing::TestWithParam<FileNameCase> {};

// Sets the process-wide charset kind for one scope.
class CharsetScope {
public:
    explicit CharsetScope(CharsetKind kind) : saved(GetCharsetKind()) { SetCharsetKind(kind); }
    ~CharsetScope() { SetCharsetKind(saved); }

private:
    CharsetKind saved;
};

TEST_P(FileNameSplit, SplitsPath) {
    const FileNameCase& c = GetParam();
    std::optional<CharsetScope> scope(std::in_place, c.charset);
    const CFileName name(c.path, c.separator);
    // The name keeps the charset it was made with, whatever the process uses later.
    scope.emplace(c.charset == UTF_8 ? SHIFT_JIS : UTF_8);

    EXPECT_EQ(name.GetDirectory(), c.directory);
    EXPECT_EQ(name.GetDirectoryWithSeparator(), c.directoryWithSeparator);
    EXPECT_EQ(name.GetFileName(), c.fileName);
    EXPECT_EQ(name.GetStem(), c.stem);
    EXPECT_EQ(name.GetExtension(), c.extension);
    EXPECT_EQ(name.GetPathWithoutExtension(), c.withoutExtension);
}

// "\x95\x5C" is 表 and "\x83\x5C" is ソ in Shift_JIS: their second byte is the backslash.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameSplit,
    ::testing::Values(
        FileNameCase{"data\\image\\bg.01.png", '\\', SHIFT_JIS, "data\\image", "data\\image\\", "bg.01.png",
                     "bg.01", "png", "data\\image\\bg.01"},
        FileNameCase{"readme", '\\', SHIFT_JIS, "", "", "readme", "readme", "", "readme"},
        FileNameCase{".profile", '\\', SHIFT_JIS, "", "", ".profile", "", "profile", ""},
        FileNameCase{"dir.d\\noext", '\\', SHIFT_JIS, "dir.d", "dir.d\\", "noext", "noext", "",
                     "dir.d\\noext"},
        FileNameCase{"data\\", '\\', SHIFT_JIS, "data", "data\\", "", "", "", "data\\"},
        FileNameCase{"", '\\', SHIFT_JIS, "", "", "", "", "", ""},
        // A URL keeps its backslashes and splits at slashes.
        FileNameCase{"http://host/save\\dir/file.dat", '/', UTF_8, "http://host/save\\dir",
                     "http://host/save\\dir/", "file.dat", "file", "dat", "http://host/save\\dir/file"},
        FileNameCase{"\x95\x5C\\\x83\x5C.png", '\\', SHIFT_JIS, "\x95\x5C", "\x95\x5C\\", "\x83\x5C.png",
                     "\x83\x5C", "png", "\x95\x5C\\\x83\x5C"},
        FileNameCase{"\x83\x5C.png", '\\', SHIFT_JIS, "", "", "\x83\x5C.png", "\x83\x5C", "png", "\x83\x5C"},
        // In UTF-8 text the same bytes are no character: the backslash separates.
        FileNameCase{"\x83\x5C.png", '\\', UTF_8, "\x83", "\x83\\", ".png", "", "png", "\x83\\"}));

} // namespace

/*
 * Tests CUrl and the multipart writer. CUrl splits a URL into scheme, host, port text and number,
 * a normalised path and the request target. NormalizePath resolves "." and ".." without splitting
 * multibyte characters. WriteMultipartBody frames parts with a boundary made from the clock time,
 * and changes the boundary when a part contains it.
 */
#include <gtest/gtest.h>

#include "core/Clock.h"
#include "net/Multipart.h"
#include "net/Url.h"

namespace {

using namespace std::string_literals;

struct UrlCase {
    const char* url;
    const char* host;
    const char* portText;
    int port;
    const char* path;
    const char* target;
};

TEST(Url, SplitsHostPortAndTarget) {
    // Edge cases: "[::1" with no closing bracket stays the host, brackets included. Without a
    // slash, "?x=1" stays in the host and the target is empty, while after a port it stays in the
    // port text ("99?x" reads as 99). A non-numeric port reads as 0, and a '#' before the '?'
    // stays in the path.
    const UrlCase cases[] = {
        {"http://host:8080/a/../b?x=1#top", "host", "8080", 8080, "/b", "/b?x=1#top"},
        {"http://[::1]:81/p", "::1", "81", 81, "/p", "/p"},
        {"http://[::1/p", "[::1", "", 0, "/p", "/p"},
        {"http://[::1]/p", "::1", "", 0, "/p", "/p"},
        {"http://host?x=1", "host?x=1", "", 0, "", ""},
        {"http://host:99?x", "host", "99?x", 99, "", ""},
        {"host/a#f?g", "host", "", 0, "/a#f", "/a#f?g"},
        {"http://h/a/?q", "h", "", 0, "/a/", "/a/?q"},
        {"http://h:abc/", "h", "abc", 0, "/", "/"},
        {"", "", "", 0, "", ""},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        const CUrl url(c.url);
        EXPECT_EQ(url.GetHost(), c.host);
        EXPECT_EQ(url.GetPortText(), c.portText);
        EXPECT_EQ(url.GetPort(), c.port);
        EXPECT_EQ(url.GetPath(), c.path);
        EXPECT_EQ(url.GetRequestTarget(), c.target);
    }
    EXPECT_EQ(CUrl("https://h/").GetScheme(), "https://");
    EXPECT_EQ(CUrl("h/x").GetScheme(), "");
}

TEST(Url, NormalisesPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/./b/../c", "/a/c"}, {"/a/", "/a/"}, {"/a/b/..", "/a"}, {"//a", "//a"},     {"/../a", "a"},
        {"/x/../../a", "a"},     {"/", "/"},     {"/a/.", "/a"},    {"/a//b", "/a//b"}, {"/./", "/"},
        {"/a/b/../../..", ""},
    };
    // NormalizePath is called on an instance, and the URL it was made from does not affect the
    // result.
    const CUrl url("");
    // A ".." above the root removes the leading slash ("/../a" gives "a"), empty segments from
    // "//" are kept, and a trailing "/." drops both characters.
    for (const auto& [in, out] : cases)
        EXPECT_EQ(url.NormalizePath(in), out) << in;
}

TEST(Url, KeepsMultibyteCharactersWhole) {
    // UTF-8: "あ" is E3 81 82; no byte of it is taken for a separator or a dot.
    SetCharsetKind(UTF_8);
    const CUrl url("http://h/\xE3\x81\x82/../b");
    EXPECT_EQ(url.GetPath(), "/b");
    EXPECT_EQ(url.NormalizePath("/\xE3\x81\x82/./c"), "/\xE3\x81\x82/c");
    // The charset is left as Shift_JIS for the tests that follow.
    SetCharsetKind(SHIFT_JIS);
}

TEST(Multipart, WritesPartsInOrderWithTheTimeAsBoundary) {
    // With the clock fixed, the boundary is the decimal time text.
    SetUnixTimeForTesting([] { return int64_t(1700000000); });
    std::string body;
    // With no parts, the body holds only the closing delimiter.
    EXPECT_EQ(WriteMultipartBody(body, {}), "1700000000");
    EXPECT_EQ(body, "--1700000000--\r\n");

    body.clear();
    const std::string boundary = WriteMultipartBody(
        body, {MakeMimeTextPart("H1", "text"), MakeMimeDataPart("H2", std::string("d\0ta", 4))});
    EXPECT_EQ(boundary, "1700000000");
    EXPECT_EQ(body,
              "--1700000000\r\nH1\r\n\r\ntext\r\n--1700000000\r\nH2\r\n\r\nd\0ta\r\n--1700000000--\r\n"s);

    // A part that holds the delimiter would be cut there: the boundary moves away from it.
    body.clear();
    // The part contains "\r\n--1700000000", so the writer adds "-1" to the boundary.
    EXPECT_EQ(WriteMultipartBody(body, {MakeMimeTextPart("H", "x\r\n--1700000000\r\ny")}), "1700000000-1");
    // Restoring the clock keeps later tests off the fixed time.
    SetUnixTimeForTesting({});
}

TEST(Multipart, DataBodyWinsOverText) {
    auto part = MakeMimeTextPart("H", "text");
    // A part made as text gets a data body afterwards, and Body must prefer the data.
    part->data = "data";
    EXPECT_EQ(part->Body(), "data");
}

} // namespace

/*
 * Tests the network tag family against loopback HTTP servers. httpget and httppost run
 * asynchronously. The tag sets a waiting status, and each family.Http().Update() step advances the
 * request. When it ends, the code and body land in the named variables, the tag's block is fired
 * and the status is restored. unison talks to a SyncPeer and replaces a local save only with a
 * whole save of the kind that file holds. Failures appear as negative codes with messages in the
 * data variable and as engine log lines. Servers that never answer are used to test time limits,
 * cancellation through s.http.cancel, and stop requests from the engine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeEngine.h"
#include "core/Clock.h"
#include "core/Serializer.h"
#include "net/LoopbackServer.h"
#include "net/SyncPeer.h"
#include "save/SaveFile.h"
#include "support/TempDir.h"
#include "tags/NetTags.h"

namespace {

using Strings = std::vector<std::string>;

// Builds a server handler that writes the same raw response to every connection, whatever the
// request.
LoopbackServer::Handler Answer(std::string response) {
    return [response](int socket, const std::string&) {
        LoopbackServer::Write(socket, response);
        return false;
    };
}

// The body of a recorded request.
std::string BodyOf(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

// A save file of the kind (by default a game state, as the "save" tag writes it).
std::string SaveFileBytes(char kind = save_file::kGameState) {
    // The save's body is one string; the bytes are returned as a std::string so tests can cut them
    // short, extend them or flip a byte.
    CSerializer archive;
    archive.WriteString("saved on another machine", 1);
    std::vector<uint8_t> bytes;
    std::string error;
    // Encode's false answer is taken as success here; on failure its error text is printed.
    EXPECT_FALSE(save_file::Encode(*archive.Finish(), kind, bytes, error)) << error;
    return std::string(bytes.begin(), bytes.end());
}

class NetTagsTest : public ::testing::Test {
protected:
    void SetUp() override {
        family.AddTags(map);
        // A time limit of 2000 ends a stuck request long before a test stalls.
        family.Http().SetTimeLimit(2000);
    }
    // Runs the tag, then the frame steps until the wait ends; the number of steps.
    int Request(const std::string& script) {
        engine.Run(map, script);
        int steps = 0;
        // The cap of 20000 steps, each at least 1 ms apart, makes a request that never ends fail
        // the test instead of hanging it.
        while (engine.caret.status == IEngineContext::STATUS_HTTP && steps < 20000) {
            ++steps;
            (void)family.Http().Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return steps;
    }
    std::string Var(const std::string& name) { return engine.variables.GetString(name); }

    CFakeEngine engine;
    CNetTags family{engine};
    TagMap map;
};

TEST_F(NetTagsTest, GetDeliversCodeAndBodyUpToAZeroByteThenFiresTheBlock) {
    // The explicit length of 45 keeps the embedded zero byte: 17 bytes of status line, 19 of
    // Content-Length, 2 of blank line and 7 of body. The whole 7-byte body is received, but the
    // data variable stops at the zero byte, giving "abc".
    LoopbackServer server(Answer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabc\0def", 45)));
    const std::string tag =
        "[httpget url=\"" + server.Url("/x") + "\" varname_code=c varname_data=d label=*done]";
    // More than one step shows the reply is not delivered while the tag itself runs.
    EXPECT_GT(Request(tag), 1);
    EXPECT_EQ(Var("c"), "200");
    EXPECT_EQ(Var("d"), "abc");
    const Strings calls = engine.TakeCalls();
    ASSERT_GE(calls.size(), 3u);
    // The tag sets a status first, the block with label *done is fired when the reply has arrived,
    // and the status is restored last.
    EXPECT_EQ(calls[0], "status 8");
    EXPECT_EQ(calls[1].rfind("fire [httpget", 0), 0u);
    EXPECT_EQ(calls.back(), "restore");
    // A finished request leaves s.http.cancel at 0.
    EXPECT_EQ(Var("s.http.cancel"), "0");
}

TEST_F(NetTagsTest, FailuresDeliverNegativeCodesWithTheSocketsError) {
    // No url at all gives code -1.
    Request("[httpget varname_code=c varname_data=d]");
    EXPECT_EQ(Var("c"), "-1");
    EXPECT_EQ(Var("d").rfind("ドメインが見つからないか、不正なURLです (117,", 0), 0u) << Var("d");

    // A chunked reply with no chunks ends as a receive failure, code -3.
    LoopbackServer broken(Answer("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n"));
    Request("[httpget url=\"" + broken.Url("/") + "\" varname_code=c varname_data=d]");
    EXPECT_EQ(Var("c"), "-3");
    EXPECT_EQ(Var("d"), "サーバからの受信に失敗しました (323,0)");

    // A header that would smuggle in a header of its own: the request never starts.
    Request("[httpget url=\"" + broken.Url("/") +
            "\" header_key0=X header_value0=\"a\r\nInjected: 1\" varname_code=c varname_data=d]");
    EXPECT_EQ(Var("c"), "-1");
    EXPECT_EQ(Var("d"), "ドメインが見つからないか、不正なURLです (575,0)");
    // Only the earlier request reached the server; the tag with the injected header never
    // connected.
    EXPECT_EQ(broken.Requests().size(), 1u);
}

TEST_F(NetTagsTest, StalledServerEndsInTheTimeLimitWithoutHoldingAFrame) {
    // This server holds each connection open until it is stopped, so the request can end only
    // through the time limit.
    LoopbackServer stalled([&](int, const std::string&) {
        while (!stalled.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    // A shorter limit keeps the test short while staying well above the 500 allowed for each step
    // below.
    family.Http().SetTimeLimit(800);
    engine.Run(map, "[httpget url=\"" + stalled.Url("/") + "\" varname_code=c varname_data=d]");
    int steps = 0;
    while (engine.caret.status == IEngineContext::STATUS_HTTP && steps < 5000) {
        const uint64_t before = GetTimeMs();
        (void)family.Http().Update();
        // A step that waited for the server would take the whole limit; a loaded machine or the
        // sanitizers may still stretch a step a good way.
        EXPECT_LT(GetTimeMs() - before, 500u);
        ++steps;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Reaching the limit is reported as a receive failure, code -3.
    EXPECT_EQ(Var("c"), "-3");
    EXPECT_EQ(Var("d"), "サーバからの受信に失敗しました (540,0)");
}

TEST_F(NetTagsTest, CancelResumesWithoutTouchingTheVariables) {
    LoopbackServer stalled([&](int, const std::string&) {
        while (!stalled.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    engine.variables.SetString("c", "before");
    engine.Run(map, "[httpget url=\"" + stalled.Url("/") + "\" varname_code=c varname_data=d]");
    // While the request is pending, Update answers false. Setting s.http.cancel to 1 makes the
    // next Update answer true, end the request and put the caret back to STATUS_RUN.
    EXPECT_FALSE(family.Http().Update());
    engine.variables.SetInt("s.http.cancel", 1);
    EXPECT_TRUE(family.Http().Update());
    EXPECT_FALSE(family.Http().IsPending());
    EXPECT_EQ(engine.caret.status, IEngineContext::STATUS_RUN);
    // A cancel writes neither variable: c keeps "before" and d stays empty.
    EXPECT_EQ(Var("c"), "before");
    EXPECT_EQ(Var("d"), "");
}

TEST_F(NetTagsTest, PostSendsEncodedFormsOrMultipartWithFiles) {
    TempDir dir;
    dir.WriteFile("up/data.bin", "FILE");
    LoopbackServer server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    // Keys and values are percent-encoded and joined with & and =: "x y" becomes x%20y, and
    // "1&2=3" becomes 1%262%3D3.
    Request("[httppost url=\"" + server.Url("/form") +
            "\" key0=a value0=b key1=\"x y\" value1=\"1&2=3\" varname_code=c]");
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_NE(server.Requests()[0].find("Content-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_EQ(BodyOf(server.Requests()[0]), "a=b&x%20y=1%262%3D3");

    // A key with neither value nor file is reported and left out; a file switches to multipart.
    Request("[httppost url=\"" + server.Url("/form") + "\" key0=a value0=b key1=f file1=\"" +
            (dir / "up/data.bin") + "\" key2=lonely varname_code=c]");
    ASSERT_EQ(server.Requests().size(), 2u);
    const std::string request = server.Requests()[1];
    const size_t type = request.find("Content-Type: multipart/form-data; boundary=");
    ASSERT_NE(type, std::string::npos);
    // 44 is the length of "Content-Type: multipart/form-data; boundary=" (14 + 21 + 9), so the
    // boundary is the rest of that header line.
    const std::string boundary = request.substr(type + 44, request.find("\r\n", type) - type - 44);
    // A file part carries only the last part of its path as filename.
    EXPECT_EQ(BodyOf(request),
              "--" + boundary + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--" + boundary +
                  "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"data.bin\"\r\n\r\n"
                  "FILE\r\n--" +
                  boundary + "--\r\n");
    // key2 has neither a value nor a file, so it is logged once and left out of the body.
    ASSERT_EQ(engine.log.size(), 1u);
    EXPECT_NE(
        engine.log[0].find("key2パラメータに対応する value2パラメータまたは file2パラメータがありません。"),
        std::string::npos);

    // A missing file is logged, but the request is still sent and answers 200.
    Request("[httppost url=\"" + server.Url("/form") + "\" key0=f file0=nowhere.bin varname_code=c]");
    EXPECT_NE(engine.log.back().find("file0パラメータで指定されたファイルが見つかりません。"),
              std::string::npos);
    EXPECT_EQ(Var("c"), "200");
}

TEST_F(NetTagsTest, DownloadLeavesTheDataEmptyAndWritesTheFile) {
    TempDir dir;
    LoopbackServer server(Answer("HTTP/1.1 201 Created\r\nContent-Length: 4\r\n\r\nBODY"));
    // When the body goes to a file, the data variable is emptied; the file is written in a
    // subdirectory that did not exist before.
    engine.variables.SetString("d", "old");
    Request("[httpget url=\"" + server.Url("/") + "\" filename=\"" + (dir / "got/file.txt") +
            "\" varname_code=c varname_data=d]");
    EXPECT_EQ(Var("c"), "201");
    EXPECT_EQ(Var("d"), "");
    EXPECT_EQ(dir.ReadFile("got/file.txt"), "BODY");
}

TEST_F(NetTagsTest, ASecondRequestWhilePendingIsIgnoredAndDebuggerRunsSkipIt) {
    LoopbackServer stalled([&](int, const std::string&) {
        while (!stalled.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    const std::string tag = "[httpget url=\"" + stalled.Url("/") + "\" varname_code=c]";
    engine.Run(map, tag);
    // A second request while one is pending is refused, which SendRequest reports with true; Drop
    // then ends the pending one.
    EXPECT_TRUE(family.Http().SendRequest(CFakeEngine::Blocks(tag)[0]));
    family.Http().Drop();
    engine.TakeCalls();
    // With runToIndex set, the tag is skipped entirely: no calls, s.http.cancel keeps its 7, and
    // nothing is pending.
    engine.runToIndex = 5;
    engine.variables.SetInt("s.http.cancel", 7);
    engine.Run(map, tag);
    EXPECT_EQ(engine.TakeCalls(), Strings{});
    EXPECT_EQ(Var("s.http.cancel"), "7");
    EXPECT_FALSE(family.Http().IsPending());
}

TEST_F(NetTagsTest, UnisonReportsTheServersWordsAndLeavesTheResultOnSuccess) {
    TempDir dir;
    SyncPeer peer;
    LoopbackServer server(
        [&](int socket, const std::string& request) { return peer.Handle(socket, request); });
    // s.result starts with a marker so a run that leaves it alone can be told apart.
    engine.variables.SetString("s.result", "earlier");
    const std::string tag = "[unison file=\"" + (dir / "slot.dat") + "\" server=\"" + server.Url("/sync") +
                            "\" appname=game id=me pass=secret]";
    // Nothing on either side: equally old, nothing moves.
    engine.Run(map, tag);
    EXPECT_EQ(Var("s.result"), "earlier");
    EXPECT_TRUE(engine.log.empty());
    // An info reply of "NG,<text>" puts the text after the comma into s.result and logs it at
    // level 1 after the tag's text.
    peer.infoReply = "NG,パスワードが違います";
    engine.Run(map, tag);
    EXPECT_EQ(Var("s.result"), "パスワードが違います");
    ASSERT_EQ(engine.log.size(), 1u);
    EXPECT_EQ(engine.log[0].rfind("1: [unison", 0), 0u);
    EXPECT_NE(engine.log[0].find("] パスワードが違います"), std::string::npos);
}

TEST_F(NetTagsTest, ACutShortReplyIsAFailedReceiveInMemoryAndInAFile) {
    TempDir dir;
    // The reply promises 100 bytes but sends 9, which counts as a receive failure whether the body
    // goes to memory or to a file.
    LoopbackServer server(Answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this"));
    for (const std::string& filename : {std::string(), " filename=\"" + (dir / "got.txt") + "\""}) {
        SCOPED_TRACE(filename);
        Request("[httpget url=\"" + server.Url("/") + "\"" + filename + " varname_code=c varname_data=d]");
        EXPECT_EQ(Var("c"), "-3");
        EXPECT_EQ(Var("d"), "サーバからの受信に失敗しました (165,0)");
    }
    // No partial download is left behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "got.txt"));
}

TEST_F(NetTagsTest, OnlyHttpUrlsAreRequestedAndTheLogNamesTheScheme) {
    TempDir dir;
    SyncPeer peer;
    LoopbackServer server(
        [&](int socket, const std::string& request) { return peer.Handle(socket, request); });
    // The loopback address without a scheme, so the same server can be named under several
    // schemes.
    const std::string address = "127.0.0.1:" + std::to_string(server.Port()) + "/sync";
    dir.WriteFile("slot.dat", "the player's own save");
    // https and ftp URLs are refused before any connection: code -1, and one level-1 line that
    // names the scheme in brackets.
    for (const char* scheme : {"https", "ftp"}) {
        const std::string url = std::string(scheme) + "://" + address;
        for (const char* tag : {"httpget", "httppost"}) {
            SCOPED_TRACE(url + " " + tag);
            engine.log.clear();
            Request(std::string("[") + tag + " url=\"" + url +
                    "\" key0=a value0=b varname_code=c varname_data=d]");
            EXPECT_EQ(Var("c"), "-1");
            EXPECT_EQ(Var("d"), "ドメインが見つからないか、不正なURLです (575,0)");
            // The one line of the failure: the script named a URL that is not fetched.
            ASSERT_EQ(engine.log.size(), 1u);
            EXPECT_EQ(engine.log[0].rfind("1: ", 0), 0u) << engine.log[0];
            EXPECT_NE(engine.log[0].find(std::string("] 「") + scheme + "」"), std::string::npos)
                << engine.log[0];
        }
        SCOPED_TRACE(url + " unison");
        engine.log.clear();
        engine.Run(map, "[unison file=\"" + (dir / "slot.dat") + "\" server=\"" + url +
                            "\" appname=game id=me pass=secret]");
        // unison reports a refused scheme as a failed connection, with two lines: a level-2
        // warning naming the scheme, then the level-1 failure.
        EXPECT_EQ(Var("s.result"), "サーバへの接続に失敗しました");
        // The failure has its line at level 1; the scheme that caused it is told as a warning.
        ASSERT_EQ(engine.log.size(), 2u);
        EXPECT_EQ(engine.log[0].rfind(std::string("2: [unison"), 0), 0u) << engine.log[0];
        EXPECT_NE(engine.log[0].find(std::string("] 「") + scheme + "」"), std::string::npos)
            << engine.log[0];
        EXPECT_EQ(engine.log[1].rfind(std::string("1: [unison"), 0), 0u) << engine.log[1];
    }
    // None of the refused URLs reached the peer.
    EXPECT_EQ(peer.requests, 0);
    // The same address over http is reached.
    Request("[httpget url=\"http://" + address + "?mode=info&pass=secret\" varname_code=c varname_data=d]");
    EXPECT_EQ(Var("c"), "200");
    EXPECT_EQ(peer.requests, 1);
}

TEST_F(NetTagsTest, UnisonReplacesTheSaveOnlyWithAWholeSaveOfItsKind) {
    TempDir dir;
    SyncPeer peer;
    LoopbackServer server(
        [&](int socket, const std::string& request) { return peer.Handle(socket, request); });
    // 2100: newer than the local file.
    peer.time = int64_t(4102444800);
    // One save of each kind: a game state, global data and system data.
    const std::string whole = SaveFileBytes();
    const std::string global = SaveFileBytes(save_file::kGlobalData);
    const std::string system = SaveFileBytes(save_file::kSystemData);
    std::string damaged = whole;
    // Flips one byte in the middle so the size stays right but the content is damaged.
    damaged[damaged.size() / 2] ^= 0x55;
    struct Case {
        const char* name;
        const char* file;
        std::string copy;
        bool replaces;
    };
    // Only a whole, undamaged save of the kind the file name expects replaces the local file:
    // saveg.dat takes global data, system.dat takes system data (matched here in capitals too),
    // and slot.dat takes a game state.
    const Case cases[] = {
        {"the signature alone", "slot.dat", "BOW", false},
        {"a header alone", "slot.dat", whole.substr(0, 12), false},
        {"cut short", "slot.dat", whole.substr(0, whole.size() - 4), false},
        {"a byte too many", "slot.dat", whole + "x", false},
        {"damaged inside", "slot.dat", damaged, false},
        {"the global data for a slot", "slot.dat", global, false},
        {"the system data for a slot", "slot.dat", system, false},
        {"a game for the global data", "saveg.dat", whole, false},
        {"the system data for the global data", "saveg.dat", system, false},
        {"a game for the system data", "system.dat", whole, false},
        {"a game", "slot.dat", whole, true},
        {"the global data", "saveg.dat", global, true},
        {"the system data, named in capitals", "SYSTEM.DAT", system, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same local contents, so a refused copy is seen to leave them
        // as they were.
        dir.WriteFile(c.file, "the player's own save");
        peer.copy = c.copy;
        engine.variables.SetString("s.result", "before");
        engine.log.clear();
        engine.Run(map, "[unison file=\"" + (dir / c.file) + "\" server=\"" + server.Url("/sync") +
                            "\" appname=game id=me pass=secret]");
        EXPECT_EQ(dir.ReadFile(c.file), c.replaces ? c.copy : "the player's own save");
        // No .tmp file is left, whether the copy was taken or refused.
        EXPECT_FALSE(std::filesystem::exists(dir / (std::string(c.file) + ".tmp")));
        if (c.replaces) {
            // A successful replace leaves s.result and the log untouched.
            EXPECT_EQ(Var("s.result"), "before");
            EXPECT_TRUE(engine.log.empty());
        } else {
            EXPECT_EQ(Var("s.result"), "サーバとの通信中に問題が発生しました");
            // The failure is the one line at level 1; why the copy was refused, a warning.
            ASSERT_EQ(engine.log.size(), 2u);
            EXPECT_EQ(engine.log[0].rfind("2: [unison", 0), 0u) << engine.log[0];
            EXPECT_NE(engine.log[0].find("置き換えません"), std::string::npos) << engine.log[0];
            EXPECT_EQ(engine.log[1].rfind("1: [unison", 0), 0u) << engine.log[1];
            EXPECT_NE(engine.log[1].find("] サーバとの通信中に問題が発生しました"), std::string::npos);
        }
        // Removed so the next case writes its own file fresh.
        std::filesystem::remove(dir / c.file);
    }
}

TEST_F(NetTagsTest, UnisonEndsAtOnceWhenTheGameIsAskedToEnd) {
    TempDir dir;
    dir.WriteFile("slot.dat", "the player's own save");
    LoopbackServer silent([&](int, const std::string&) {
        while (!silent.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    // A sync limit far above the test's bound, so only the stop request can end the wait early.
    family.SetSyncTimeLimit(20000);
    const uint64_t start = GetTimeMs();
    int asked = 0;
    // Answers true once 200 have passed on the clock and counts each ask, which shows the stop is
    // polled while unison waits.
    engine.stopRequested = [&] {
        ++asked;
        return GetTimeMs() - start >= 200;
    };
    engine.Run(map, "[unison file=\"" + (dir / "slot.dat") + "\" server=\"" + silent.Url("/sync") +
                        "\" appname=game id=me pass=secret]");
    // Far below the time limit, though a loaded machine or the sanitizers may stretch it.
    EXPECT_LT(GetTimeMs() - start, 5000u);
    // More than one ask shows the wait checks the stop repeatedly, not only once at the start.
    EXPECT_GT(asked, 1);
    EXPECT_EQ(Var("s.result"), "サーバとの通信中に問題が発生しました");
    // A unison ended by a stop request leaves the local save as it was and reports a failed
    // exchange in s.result.
    EXPECT_EQ(dir.ReadFile("slot.dat"), "the player's own save");
}

} // namespace

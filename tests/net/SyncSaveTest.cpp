/*
 * Tests SyncSaveWithServer against an in-process HTTP peer, a SyncPeer served by a LoopbackServer.
 * An information request first gets the server's copy time, and comparing it with the local file
 * decides between download, upload or nothing. The tests check the query and the multipart fields,
 * how server answers map to result texts, and that refused downloads, stop requests and stalls
 * leave the local save and no leftover files. An empty result means success; any failure gives a
 * fixed text in the request's charset.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "SyncPeer.h"
#include "core/Clock.h"
#include "core/FileHelpers.h"
#include "net/SyncSave.h"
#include "support/TempDir.h"

namespace {

class SyncSaveTest : public ::testing::Test {
protected:
    // The request for `file` (inside the temporary folder) at `url`. Its save check stands in
    // for the save file reader: only bytes that start "BOW whole" are a whole save.
    SyncSaveRequest Request(const std::string& file, const std::string& url,
                            const std::string& pass = "secret", uint64_t timeLimit = 2000,
                            CharsetKind charset = UTF_8) {
        // Every request shares the same appname, id and charset, so tests can compare the peer's
        // decoded fields against fixed values.
        SyncSaveRequest request;
        request.file = file;
        request.localPath = dir / file;
        request.server = url;
        request.appname = "my game";
        request.id = "player@1";
        request.pass = pass;
        request.charset = charset;
        request.timeLimit = timeLimit;
        // The check returns true for bytes that do not begin "BOW whole", so true means refuse.
        // Every call is recorded so tests can see which downloads reached it.
        request.checkSave = [this](const std::string& bytes) {
            checked.push_back(bytes);
            return bytes.rfind("BOW whole", 0) != 0;
        };
        // `stop` is empty in most tests; testing it first avoids calling an empty std::function,
        // which would throw.
        request.stopRequested = [this] { return stop && stop(); };
        return request;
    }
    // Synchronises `file` with the peer; the result.
    std::string Sync(const std::string& file, const std::string& pass = "secret", uint64_t timeLimit = 2000) {
        // Starting from "untouched" shows that the call really set the result, since success
        // leaves it empty.
        std::string result = "untouched";
        SyncSaveWithServer(result, Request(file, server.Url("/sync.cgi"), pass, timeLimit));
        return result;
    }
    int64_t LocalTime(const std::string& file) { return GetFileModifiedTime(dir / file, nullptr, UTF_8); }
    // Makes the local file far older than the peer's copy can be.
    void MakeOld(const std::string& file) {
        // Twenty years back puts the local file far before the peer times used later, so those
        // tests always choose a download.
        std::filesystem::last_write_time(dir / file, std::filesystem::file_time_type::clock::now() -
                                                         std::chrono::hours(24 * 365 * 20));
    }

    TempDir dir;
    // The downloads the save check was asked about.
    std::vector<std::string> checked;
    std::function<bool()> stop;
    SyncPeer peer;
    // Declared last, so it is destroyed first and its handler thread stops before `peer`, which
    // the handler calls into, goes away.
    LoopbackServer server{
        [this](int socket, const std::string& request) { return peer.Handle(socket, request); }};
};

TEST_F(SyncSaveTest, ANewerServerCopyIsDownloadedWithItsFolders) {
    peer.time = 100;
    peer.copy = "BOW whole server save";
    // No local file exists, so the peer's time 100 is newer and the copy is downloaded, with the
    // missing folders created.
    EXPECT_EQ(Sync("saves/deep/slot1.dat"), "");
    EXPECT_EQ(dir.ReadFile("saves/deep/slot1.dat"), "BOW whole server save");
    EXPECT_EQ(checked, std::vector<std::string>{"BOW whole server save"});
    // The query names the file by its last component and carries the encoded values.
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "filename"), "slot1.dat");
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "appname"), "my%20game");
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "id"), "player%401");
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "mode"), "down");
    // The download is staged under a ".download" name, and that name must be gone once the
    // download is in place.
    EXPECT_FALSE(std::filesystem::exists(dir / "saves/deep/slot1.dat.download"));
}

TEST_F(SyncSaveTest, AnOlderServerCopyIsReplacedByAnUpload) {
    dir.WriteFile("saves/slot2.dat", "BOW local save");
    peer.time = 0;
    // A freshly written local file is newer than the peer's time 0, so it is uploaded.
    EXPECT_EQ(Sync("saves/slot2.dat"), "");
    EXPECT_EQ(peer.uploaded["mode"], "up");
    EXPECT_EQ(peer.uploaded["appname"], "my game");
    EXPECT_EQ(peer.uploaded["id"], "player@1");
    EXPECT_EQ(peer.uploaded["pass"], "secret");
    EXPECT_EQ(peer.uploaded["filename"], "slot2.dat");
    EXPECT_EQ(peer.uploaded["filetime"], std::to_string(LocalTime("saves/slot2.dat")));
    EXPECT_EQ(peer.uploaded["file"], "BOW local save");
    // The filename field carries only the last component, while the file part's attribute carries
    // the relative path as given.
    EXPECT_EQ(peer.uploaded["file:filename"], "saves/slot2.dat");
    // Now both are equally old: nothing moves.
    const int before = peer.requests;
    EXPECT_EQ(Sync("saves/slot2.dat"), "");
    // The upload stored the local file time as the peer's time, so the second sync makes only the
    // information request.
    EXPECT_EQ(peer.requests, before + 1);
}

TEST_F(SyncSaveTest, ServerAnswersDecideTheResult) {
    dir.WriteFile("slot.dat", "BOW local");
    struct Case {
        const char* info;
        const char* upload;
        std::string result;
    };
    // An info answer needs "OK,<time>" or "NG,<message>"; a bare OK or NG, another word, an empty
    // answer or a space all give the invalid-answer text. After "OK,0" the local file is newer, so
    // the upload answer decides: any "OK" line succeeds, even with extra fields, and
    // "NG,<message>" passes the message through.
    const Case cases[] = {
        {"OK", "", "情報取得中にサーバが不正な応答を返しました"},
        {"NG", "", "情報取得中にサーバが不正な応答を返しました"},
        {"MAYBE,5", "", "情報取得中にサーバが不正な応答を返しました"},
        {"", "", "情報取得中にサーバが不正な応答を返しました"},
        {" ", "", "情報取得中にサーバが不正な応答を返しました"},
        {"NG,メンテナンス中です", "", "メンテナンス中です"},
        {"OK,0", "OK,1,2,3", ""},
        {"OK,0", "NG", "アップロード中にサーバが不正な応答を返しました"},
        {"OK,0", "NG,容量が足りません", "容量が足りません"},
        {"OK,0", "HELLO", "アップロード中にサーバが不正な応答を返しました"},
        {"OK,0", "", "アップロード中にサーバが不正な応答を返しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info + std::string(" / ") + c.upload);
        peer.infoReply = c.info;
        peer.uploadReply = c.upload;
        EXPECT_EQ(Sync("slot.dat"), c.result);
        // Every case is an upload or a failure, so the local file stays as it was.
        EXPECT_EQ(dir.ReadFile("slot.dat"), "BOW local");
    }
}

TEST_F(SyncSaveTest, ErrorPagesAndBrokenDownloadsNeverReplaceTheSave) {
    dir.WriteFile("slot.dat", "BOW precious");
    MakeOld("slot.dat");
    peer.time = int64_t(4102444800); // 2100
    struct Case {
        const char* status;
        std::string copy;
    };
    // Whatever the save check refuses stays out, however it begins.
    const Case cases[] = {
        {"404 Not Found", "BOW whole, but an error page"},
        {"200 OK", "<html>error</html>"},
        {"200 OK", ""},
        {"500 Oops", ""},
        {"200 OK", "BOW"},
        {"200 OK", "BOW who"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + std::string(" ") + c.copy);
        peer.downloadStatus = c.status;
        peer.copy = c.copy;
        EXPECT_EQ(Sync("slot.dat"), "サーバとの通信中に問題が発生しました");
        EXPECT_EQ(dir.ReadFile("slot.dat"), "BOW precious");
        EXPECT_FALSE(std::filesystem::exists(dir / "slot.dat.download"));
        EXPECT_FALSE(std::filesystem::exists(dir / "slot.dat.tmp"));
    }
    // The check saw every download that came with 200, whole.
    EXPECT_EQ(checked, (std::vector<std::string>{"<html>error</html>", "", "BOW", "BOW who"}));
}

TEST_F(SyncSaveTest, AStopRequestEndsTheExchangeAtOnceAndReplacesNothing) {
    dir.WriteFile("slot.dat", "BOW whole precious");
    MakeOld("slot.dat");
    // Silent from the start; and one that tells of a newer copy, sends part of it and falls silent.
    LoopbackServer silent([&](int, const std::string&) {
        while (!silent.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    // The info answer gives a time far past the aged local file, so a download follows. Its body
    // falls short of the declared 100 bytes and then stalls.
    LoopbackServer halfway([&](int socket, const std::string& request) {
        if (request.find("mode=info") != std::string::npos) {
            LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\nOK,4102444800");
            return false;
        }
        LoopbackServer::Write(socket, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nBOW whole but ");
        while (!halfway.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    for (LoopbackServer* server : {&silent, &halfway}) {
        SCOPED_TRACE(server == &silent ? "silent" : "halfway");
        const uint64_t start = GetTimeMs();
        int asked = 0;
        // The stop request turns true after 300 ms. `asked` greater than 1 shows the request is
        // polled repeatedly during the wait, not once.
        stop = [&] {
            ++asked;
            return GetTimeMs() - start >= 300;
        };
        std::string result;
        SyncSaveWithServer(result, Request("slot.dat", server->Url("/sync"), "secret", 20000));
        EXPECT_EQ(result, "サーバとの通信中に問題が発生しました");
        // The time limit is 20 s; a loaded machine or the sanitizers may still stretch the rest.
        EXPECT_LT(GetTimeMs() - start, 5000u);
        EXPECT_GT(asked, 1);
        EXPECT_EQ(dir.ReadFile("slot.dat"), "BOW whole precious");
        EXPECT_FALSE(std::filesystem::exists(dir / "slot.dat.tmp"));
    }
    // The halfway server saw exactly the information request and the download.
    EXPECT_EQ(halfway.Requests().size(), 2u);
}

TEST_F(SyncSaveTest, OnlyAnHttpServerIsAsked) {
    dir.WriteFile("slot.dat", "BOW whole local");
    const std::string address = "127.0.0.1:" + std::to_string(server.Port()) + "/sync.cgi";
    for (const char* scheme : {"https://", "ftp://"}) {
        SCOPED_TRACE(scheme);
        std::string result;
        // Both schemes fail at the connection step without reaching the peer, as the request count
        // of 0 below confirms.
        SyncSaveWithServer(result, Request("slot.dat", scheme + address));
        EXPECT_EQ(result, "サーバへの接続に失敗しました");
    }
    EXPECT_EQ(peer.requests, 0);
    EXPECT_EQ(Sync("slot.dat"), "");
    // Over http the local file is newer than the peer's time 0, so an information request and an
    // upload make the two requests.
    EXPECT_EQ(peer.requests, 2) << "the same address over http is asked, and gets the upload";
}

TEST_F(SyncSaveTest, FailuresBeforeAnyExchange) {
    // A missing local file with an older server copy is an upload of nothing to open.
    peer.infoReply = "OK,-5";
    // "OK,-5" makes the missing local file look newer, so an upload is chosen and opening the file
    // fails.
    EXPECT_EQ(Sync("absent.dat"), "指定されたファイルが開けません");
    std::string result;
    // An empty server address cannot be connected.
    SyncSaveWithServer(result, Request("a.dat", "", "pw", 1000));
    EXPECT_EQ(result, "サーバへの接続に失敗しました");
    // Shift_JIS games get the fixed texts in Shift_JIS.
    SyncSaveWithServer(result, Request("a.dat", "", "pw", 1000, SHIFT_JIS));
    // The bytes must differ from the UTF-8 text for the same failure.
    EXPECT_EQ(result,
              "\x83\x54\x81\x5b\x83\x6f\x82\xd6\x82\xcc\x90\xda\x91\xb1\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82"
              "\xdc\x82\xb5\x82\xbd");
}

TEST_F(SyncSaveTest, AStalledServerEndsTheExchangeInItsTimeLimit) {
    LoopbackServer stalled([&](int, const std::string&) {
        while (!stalled.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    std::string result;
    // A 100 ms time limit against a server that never answers must end with the communication
    // failure text.
    SyncSaveWithServer(result, Request("a.dat", stalled.Url("/"), "pw", 100));
    EXPECT_EQ(result, "サーバとの通信中に問題が発生しました");
}

} // namespace

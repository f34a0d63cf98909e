#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "LoopbackServer.h"
#include "SyncPeer.h"
#include "core/FileHelpers.h"
#include "net/SyncSave.h"
#include "support/TempDir.h"

namespace {

class SyncSaveTest : public ::testing::Test {
protected:
    // Synchronises `file` (inside the temporary folder) with the peer; the result.
    std::string Sync(const std::string& file, const std::string& pass = "secret", uint64_t timeLimit = 2000) {
        std::string result = "untouched";
        SyncSaveWithServer(result, {file, dir / file, server.Url("/sync.cgi"), "my game", "player@1", pass,
                                    UTF_8, timeLimit});
        return result;
    }
    int64_t LocalTime(const std::string& file) { return GetFileModifiedTime(dir / file, nullptr, UTF_8); }

    TempDir dir;
    SyncPeer peer;
    LoopbackServer server{
        [this](int socket, const std::string& request) { return peer.Handle(socket, request); }};
};

TEST_F(SyncSaveTest, ANewerServerCopyIsDownloadedWithItsFolders) {
    peer.time = 100;
    peer.copy = "BOW server save";
    EXPECT_EQ(Sync("saves/deep/slot1.dat"), "");
    EXPECT_EQ(dir.ReadFile("saves/deep/slot1.dat"), "BOW server save");
    // The query names the file by its last component and carries the encoded values.
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "filename"), "slot1.dat");
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "appname"), "my%20game");
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "id"), "player%401");
    EXPECT_EQ(SyncPeer::Field(peer.lastQuery, "mode"), "down");
    EXPECT_FALSE(std::filesystem::exists(dir / "saves/deep/slot1.dat.download"));
}

TEST_F(SyncSaveTest, AnOlderServerCopyIsReplacedByAnUpload) {
    dir.WriteFile("saves/slot2.dat", "BOW local save");
    peer.time = 0;
    EXPECT_EQ(Sync("saves/slot2.dat"), "");
    EXPECT_EQ(peer.uploaded["mode"], "up");
    EXPECT_EQ(peer.uploaded["appname"], "my game");
    EXPECT_EQ(peer.uploaded["id"], "player@1");
    EXPECT_EQ(peer.uploaded["pass"], "secret");
    EXPECT_EQ(peer.uploaded["filename"], "slot2.dat");
    EXPECT_EQ(peer.uploaded["filetime"], std::to_string(LocalTime("saves/slot2.dat")));
    EXPECT_EQ(peer.uploaded["file"], "BOW local save");
    EXPECT_EQ(peer.uploaded["file:filename"], "saves/slot2.dat");
    // Now both are equally old: nothing moves.
    const int before = peer.requests;
    EXPECT_EQ(Sync("saves/slot2.dat"), "");
    EXPECT_EQ(peer.requests, before + 1);
}

TEST_F(SyncSaveTest, ServerAnswersDecideTheResult) {
    dir.WriteFile("slot.dat", "BOW local");
    struct Case {
        const char* info;
        const char* upload;
        std::string result;
    };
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
        EXPECT_EQ(dir.ReadFile("slot.dat"), "BOW local");
    }
}

TEST_F(SyncSaveTest, ErrorPagesAndBrokenDownloadsNeverReplaceTheSave) {
    dir.WriteFile("slot.dat", "BOW precious");
    std::filesystem::last_write_time(dir / "slot.dat", std::filesystem::file_time_type::clock::now() -
                                                           std::chrono::hours(24 * 365 * 20));
    peer.time = int64_t(4102444800); // 2100
    struct Case {
        const char* status;
        std::string copy;
    };
    const Case cases[] = {
        {"404 Not Found", "BOW looks like a save"},
        {"200 OK", "<html>error</html>"},
        {"200 OK", ""},
        {"500 Oops", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + std::string(" ") + c.copy);
        peer.downloadStatus = c.status;
        peer.copy = c.copy;
        EXPECT_EQ(Sync("slot.dat"), "サーバとの通信中に問題が発生しました");
        EXPECT_EQ(dir.ReadFile("slot.dat"), "BOW precious");
        EXPECT_FALSE(std::filesystem::exists(dir / "slot.dat.download"));
    }
}

TEST_F(SyncSaveTest, FailuresBeforeAnyExchange) {
    // A missing local file with an older server copy is an upload of nothing to open.
    peer.infoReply = "OK,-5";
    EXPECT_EQ(Sync("absent.dat"), "指定されたファイルが開けません");
    std::string result;
    SyncSaveWithServer(result, {"a.dat", dir / "a.dat", "", "app", "id", "pw", UTF_8, 1000});
    EXPECT_EQ(result, "サーバへの接続に失敗しました");
    // Shift_JIS games get the fixed texts in Shift_JIS.
    SyncSaveWithServer(result, {"a.dat", dir / "a.dat", "", "app", "id", "pw", SHIFT_JIS, 1000});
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
    SyncSaveWithServer(result, {"a.dat", dir / "a.dat", stalled.Url("/"), "app", "id", "pw", UTF_8, 100});
    EXPECT_EQ(result, "サーバとの通信中に問題が発生しました");
}

} // namespace

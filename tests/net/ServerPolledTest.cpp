/*
 * Tests a polled server socket that runs over a fake network, plus a table test of
 * IsLoopbackAddress. Each Update call stands for one frame, and the fixture moves a simulated
 * clock forward as it goes. The fake network queues connecting peers, fills their inboxes and
 * records what the server did to them. The tests then read those records: listen calls, chunk
 * sizes, outboxes, the sockets polled and whether each handle is still open.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServerFakeNetwork.h"
#include "net/PolledServer.h"

namespace {

// The fake network is shared with the server, so a test can inject peer state and also read what
// the server did to it; `now` starts at 1000 ms.
struct PolledServer : ::testing::Test {
    std::shared_ptr<CFakeServerNetwork> net = std::make_shared<CFakeServerNetwork>();
    CServerSocket::Limits limits;
    std::unique_ptr<CServerSocket> server;
    uint64_t now = 1000;

    void Start() {
        // The limits are copied in at construction, so tests must change `limits` before calling
        // Start; the port 40123 is checked against the fake's record later.
        server = std::make_unique<CServerSocket>(net, std::make_shared<CActorFactory>(), 40123, limits);
    }
    // Runs `count` updates, one per simulated frame.
    void Run(int count = 1) {
        for (int i = 0; i < count; ++i) {
            (void)server->Update(now);
            // Each frame adds 16 ms, so Run(10) moves the clock 160 ms past where it started.
            now += 16;
        }
    }
};

TEST_F(PolledServer, ListensOnFirstUpdateAndNeverRetriesAFailedListen) {
    Start();
    EXPECT_FALSE(server->IsListening());
    net->failListen = true;
    EXPECT_TRUE(server->Update(now));
    // The second Update still reports true, while listenCalls below stays 1: a failed listen is
    // remembered, not tried again.
    EXPECT_TRUE(server->Update(now));
    EXPECT_EQ(net->listenCalls, 1);
    EXPECT_EQ(server->ErrorPlace(), IServerNetwork::PLACE_BIND);
    EXPECT_EQ(server->SystemError(), 98);
    EXPECT_EQ(net->listenedPort, 40123);
}

TEST_F(PolledServer, EchoesAndRemovesAPeerThatCloses) {
    Start();
    // Connect only queues the peer; the following Run is the update that accepts it.
    const auto peer = net->Connect();
    Run();
    ASSERT_EQ(server->ConnectionCount(), 1u);
    net->At(peer).inbox = "hello";
    // Two frames pass before the outbox is checked against the inbox.
    Run(2);
    EXPECT_EQ(net->At(peer).outbox, "hello");
    net->At(peer).peerClosed = true;
    // A peer-side close makes the server drop the connection and close its handle in the same
    // frame.
    Run();
    EXPECT_EQ(server->ConnectionCount(), 0u);
    EXPECT_FALSE(net->At(peer).open);
}

TEST_F(PolledServer, ReadsWhatArrivedInChunksOf4095BytesUpToABoundPerCall) {
    limits.receiveBytesPerUpdate = 10000;
    Start();
    const auto peer = net->Connect();
    Run();
    net->At(peer).inbox = std::string(10000, 'x');
    Run();
    // A 10000-byte bound lets the whole 10000 bytes through in one call: 4095 + 4095 + 1810.
    EXPECT_EQ(net->At(peer).receiveSizes, (std::vector<size_t>{4095, 4095, 1810}));
    // Past the bound, the rest waits for the next call.
    net->At(peer).receiveSizes.clear();
    net->At(peer).inbox = std::string(20000, 'y');
    Run();
    // After 8190 bytes the bound is not yet reached, so a third chunk is read, bringing the total
    // to 12285; only then does reading stop.
    EXPECT_EQ(net->At(peer).receiveSizes, (std::vector<size_t>{4095, 4095, 4095}));
    Run();
    // The list was not cleared, so the new 4095 and 3620 are appended; 12285 + 7715 = 20000, the
    // whole inbox.
    EXPECT_EQ(net->At(peer).receiveSizes, (std::vector<size_t>{4095, 4095, 4095, 4095, 3620}));
}

TEST_F(PolledServer, ContinuesALargeResponseFromTheSendOffset) {
    Start();
    const auto peer = net->Connect();
    Run();
    std::string big;
    for (int i = 0; i < 1000; ++i)
        big += std::to_string(i) + ",";
    net->At(peer).sendCapacity = 700;
    // The 4000-byte request fits in one 4095 receive, but a send capacity of 700 needs at least
    // six sends. The outbox only matches if each send resumes where the previous one stopped.
    net->At(peer).inbox = big.substr(0, 4000);
    Run(10);
    EXPECT_EQ(net->At(peer).outbox, big.substr(0, 4000));
}

TEST_F(PolledServer, PollsAtMostTheLimitOfSockets) {
    limits.maxConnections = 100;
    Start();
    for (int i = 0; i < 70; ++i) {
        net->Connect();
        Run();
    }
    ASSERT_EQ(server->ConnectionCount(), 70u);
    Run();
    // Two listening sockets and the first 62 connections by handle.
    ASSERT_EQ(net->polled.size(), 64u);
    EXPECT_EQ(net->polled[2], 10);
    EXPECT_EQ(net->polled.back(), 10 + 61);
}

TEST_F(PolledServer, RefusesPeersOfOtherMachinesAndPeersBeyondTheLimit) {
    limits.maxConnections = 2;
    Start();
    const auto remote = net->Connect("192.168.1.20");
    Run();
    EXPECT_EQ(server->ConnectionCount(), 0u);
    EXPECT_FALSE(net->At(remote).open);
    const auto mapped = net->Connect("::ffff:127.0.0.1");
    const auto six = net->Connect("::1");
    const auto third = net->Connect("127.0.0.2");
    // One frame is run for each queued peer.
    Run(3);
    EXPECT_TRUE(net->At(mapped).open);
    EXPECT_TRUE(net->At(six).open);
    EXPECT_FALSE(net->At(third).open);
    EXPECT_EQ(server->ConnectionCount(), 2u);
}

TEST_F(PolledServer, ClosesIdleConnectionsAndDropsFailedOnes) {
    limits.idleMs = 500;
    Start();
    const auto idle = net->Connect();
    Run();
    const auto failing = net->Connect();
    Run();
    net->At(failing).failReceive = true;
    Run();
    EXPECT_FALSE(net->At(failing).open);
    EXPECT_TRUE(net->At(idle).open);
    // The idle peer was accepted at 1000 and has sent nothing. After this jump the last Run
    // happens at 1548, at least 500 ms later.
    now += 500;
    Run();
    EXPECT_FALSE(net->At(idle).open);
    EXPECT_EQ(server->ConnectionCount(), 0u);
}

TEST(LoopbackAddress, TellsThisMachineFromOthers) {
    struct Case {
        const char* address;
        bool loopback;
    };
    // A valid address needs exactly four octets, each in range, with a first octet of exactly 127.
    // IPv4-mapped IPv6 counts only when the mapped address is itself loopback.
    for (const Case& c :
         {Case{"127.0.0.1", true}, Case{"127.255.3.4", true}, Case{"::1", true},
          Case{"::ffff:127.0.0.1", true}, Case{"10.0.0.1", false}, Case{"128.0.0.1", false},
          Case{"127.0.0", false}, Case{"127.0.0.1.5", false}, Case{"127.0.0.256", false},
          Case{"::ffff:10.1.1.1", false}, Case{"fe80::1", false}, Case{"", false}, Case{"1127.0.0.1", false}})
        EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

} // namespace

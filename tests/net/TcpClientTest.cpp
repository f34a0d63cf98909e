/*
 * Tests CClientSocket against a LoopbackServer on 127.0.0.1. Send, Receive and SendPending return
 * true on failure and false otherwise. After a failure, ErrorKind and SystemError say what went
 * wrong, and ConnectionState reads 0 once the socket has closed. The cases cover receive-buffer
 * growth, receiving before connecting, a non-blocking receive with no data, resolve and connect
 * failures, sending to a closed peer and the time limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "LoopbackServer.h"
#include "net/TcpClient.h"

namespace {

// Receives in blocking mode until something arrives or the peer closes.
std::vector<char> ReceiveSome(CClientSocket& client) {
    std::vector<char> out;
    // Every call here must succeed; an empty result then means the peer closed.
    EXPECT_FALSE(client.Receive(out));
    return out;
}

TEST(TcpClient, ReceiveBuffersDoubleUpToTheirCap) {
    // Four times the cap is enough data for repeated full receives to double the buffer all the
    // way up to the cap.
    const size_t total = size_t(CClientSocket::kMaxReceiveSize) * 4;
    LoopbackServer server([](int socket, const std::string&) {
        LoopbackServer::Write(socket, std::string(total, 'x'));
        return false;
    });
    CClientSocket client("127.0.0.1", server.Port());
    ASSERT_FALSE(client.Send({'h', 'i', '\r', '\n', '\r', '\n'}));
    // A blocking Send leaves nothing queued, and state 2 is the value the tests see while
    // connected.
    EXPECT_EQ(client.PendingSendBytes(), 0u);
    EXPECT_EQ(client.ConnectionState(), 2);
    size_t got = 0;
    uint32_t largest = 0;
    while (got < total) {
        const uint32_t before = client.ReceiveSize();
        const std::vector<char> bytes = ReceiveSome(client);
        ASSERT_FALSE(bytes.empty());
        // A full buffer doubles the next one; a shorter receive leaves the size.
        EXPECT_EQ(client.ReceiveSize(),
                  bytes.size() == before && before < CClientSocket::kMaxReceiveSize ? before * 2 : before);
        got += bytes.size();
        largest = std::max(largest, client.ReceiveSize());
    }
    EXPECT_EQ(got, total);
    EXPECT_LE(largest, CClientSocket::kMaxReceiveSize);
    // The peer closed: nothing, no failure, the socket closed.
    EXPECT_TRUE(ReceiveSome(client).empty());
    EXPECT_EQ(client.ConnectionState(), 0);
}

TEST(TcpClient, ReceiveBeforeConnectingFailsAndKeepsTheSocket) {
    CClientSocket client("127.0.0.1", 9);
    std::vector<char> out;
    // No Send was made, so nothing connected, and Receive fails without touching the network.
    EXPECT_TRUE(client.Receive(out));
    EXPECT_EQ(client.ErrorKind(), CClientSocket::ERROR_NOT_CONNECTED);
    EXPECT_EQ(client.ConnectionState(), 0);
}

TEST(TcpClient, NonBlockingReceiveWithoutDataIsNotAFailure) {
    LoopbackServer server([&](int socket, const std::string&) {
        while (!server.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // `&& false` makes the handler return false whatever Write returns, after holding the
        // connection until the server stops.
        return LoopbackServer::Write(socket, "") && false;
    });
    CClientSocket client("127.0.0.1", server.Port());
    client.SetNonBlocking();
    ASSERT_FALSE(client.Send({'x', '\r', '\n', '\r', '\n'}));
    // One attempt per call: the connect is in progress, then the bytes go.
    for (int i = 0; i < 1000 && client.PendingSendBytes() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(client.SendPending());
    }
    ASSERT_EQ(client.PendingSendBytes(), 0u);
    // The vector starts non-empty to show that Receive clears it when no data has arrived.
    std::vector<char> out{'y'};
    EXPECT_FALSE(client.Receive(out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(client.ErrorKind(), CClientSocket::NO_DATA_YET);
    EXPECT_EQ(client.ConnectionState(), 2);
}

TEST(TcpClient, ConnectionFailuresCarryTheirKinds) {
    // An empty host never resolves: no socket is made.
    CClientSocket unnamed("", 80);
    EXPECT_TRUE(unnamed.Send({'x'}));
    EXPECT_EQ(unnamed.ErrorKind(), CClientSocket::ERROR_RESOLVE);
    EXPECT_NE(unnamed.SystemError(), 0);
    EXPECT_EQ(unnamed.ConnectionState(), 0);
    // The queue survives the failure.
    EXPECT_EQ(unnamed.PendingSendBytes(), 1u);

    // A port nobody listens on: refused while connecting.
    uint16_t closedPort = 0;
    {
        // The port comes from a server that is already destroyed when the connect happens, so
        // nobody listens there.
        LoopbackServer gone([](int, const std::string&) { return false; });
        closedPort = gone.Port();
    }
    CClientSocket refused("127.0.0.1", closedPort);
    EXPECT_TRUE(refused.Send({'x'}));
    EXPECT_EQ(refused.ErrorKind(), CClientSocket::ERROR_PENDING_CONNECT);
    EXPECT_NE(refused.SystemError(), 0);
}

TEST(TcpClient, SendingToAClosedPeerIsAnErrorNotASignal) {
    LoopbackServer server([](int, const std::string&) { return false; });
    CClientSocket client("127.0.0.1", server.Port());
    ASSERT_FALSE(client.Send({'a', '\r', '\n', '\r', '\n'}));
    // The pause gives the server time to handle the request and close its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The peer is gone; with SIGPIPE raised the test program would end here.
    bool failed = false;
    for (int i = 0; i < 200 && !failed; ++i) {
        // The first large sends may still fit in the kernel's buffers, so sending is repeated, up
        // to 200 times, until one fails.
        failed = client.Send(std::vector<char>(65536, 'z'));
        if (!failed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(client.ErrorKind(), CClientSocket::ERROR_SEND);
    EXPECT_EQ(client.ConnectionState(), 0);
}

TEST(TcpClient, BlockingWaitsEndAtTheTimeLimit) {
    LoopbackServer server([&](int, const std::string&) {
        while (!server.Stopping())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return false;
    });
    CClientSocket client("127.0.0.1", server.Port());
    client.SetTimeLimit(50);
    // The limit is started before the Send, so the 50 ms covers the whole exchange with a server
    // that never answers.
    client.StartTimeLimit();
    ASSERT_FALSE(client.Send({'a', '\r', '\n', '\r', '\n'}));
    std::vector<char> out;
    EXPECT_TRUE(client.Receive(out));
    EXPECT_EQ(client.ErrorKind(), CClientSocket::ERROR_TIME_LIMIT);
    EXPECT_EQ(client.ConnectionState(), 0);
}

} // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/DebuggerLink.h"

namespace {

// The debugger's side in memory: every signalled message is recorded; the test answers by
// writing a reply and setting the client signal.
struct FakeDebugger {
    std::vector<uint8_t> buffer;
    std::vector<std::string> received;
    bool clientSignal = false;

    explicit FakeDebugger(size_t size) : buffer(size, 0xEE) {}
    std::string Current() const {
        const uint32_t length =
            buffer[0] | buffer[1] << 8 | buffer[2] << 16 | static_cast<uint32_t>(buffer[3]) << 24;
        return std::string(reinterpret_cast<const char*>(buffer.data() + 4), length);
    }
    void Reply(const std::string& text, uint32_t length) {
        for (int i = 0; i < 4; ++i)
            buffer[i] = static_cast<uint8_t>(length >> (8 * i));
        std::memcpy(buffer.data() + 4, text.data(), text.size());
        clientSignal = true;
    }
};

class CFakeChannel : public IDebuggerChannel {
public:
    explicit CFakeChannel(FakeDebugger& debugger) : debugger(debugger) {}
    uint8_t* Buffer() override { return debugger.buffer.data(); }
    size_t Size() const override { return debugger.buffer.size(); }
    void SignalServer() override { debugger.received.push_back(debugger.Current()); }
    bool TakeClientSignal() override { return std::exchange(debugger.clientSignal, false); }

private:
    FakeDebugger& debugger;
};

class CFakeOpener : public IDebuggerChannelOpener {
public:
    FakeDebugger* debugger = nullptr;
    std::vector<std::string> names;
    std::unique_ptr<IDebuggerChannel> Open(const std::string& buffer, const std::string& server,
                                           const std::string& client) override {
        names = {buffer, server, client};
        if (!debugger) return nullptr;
        return std::make_unique<CFakeChannel>(*debugger);
    }
};

class CRecordingLink : public CProcessCommunication {
public:
    using CProcessCommunication::CProcessCommunication;
    std::vector<std::string> replies;
    void OnReply(const uint8_t* data, size_t length) override {
        replies.emplace_back(reinterpret_cast<const char*>(data), length);
    }
};

std::string Text(const std::string& text) { return text + '\0'; }

bool Send(CProcessCommunication& link, const std::string& text) {
    return link.Send(text.c_str(), text.size() + 1);
}

TEST(DebugLink, StaysUnconnectedWithoutADebugger) {
    CFakeOpener opener;
    CProcessCommunication link(&opener);
    EXPECT_EQ(opener.names, (std::vector<std::string>{"Orvante_Debug_map", "Orvante_Debug_server",
                                                      "Orvante_Debug_client"}));
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(Send(link, "line\n"));
    EXPECT_TRUE(link.Poll());
    FakeDebugger tiny(5);
    opener.debugger = &tiny;
    EXPECT_FALSE(CProcessCommunication(&opener).IsConnected());
}

TEST(DebugLink, SendsOneMessageAtATimeInOrder) {
    FakeDebugger debugger(256);
    CFakeOpener opener;
    opener.debugger = &debugger;
    CRecordingLink link(&opener);
    ASSERT_TRUE(link.IsConnected());
    // Three frames without a reply: the first is in the buffer, the others wait in order.
    for (const char* frame : {"one\n", "two\n", "three\n"}) {
        EXPECT_FALSE(Send(link, frame));
        EXPECT_FALSE(link.Poll());
    }
    EXPECT_EQ(debugger.received, (std::vector<std::string>{Text("one\n")}));
    EXPECT_EQ(link.QueuedCount(), 2u);
    debugger.Reply("ok", 2);
    EXPECT_FALSE(link.Poll()); // takes the reply only
    EXPECT_EQ(link.replies, (std::vector<std::string>{"ok"}));
    EXPECT_EQ(debugger.received.size(), 1u);
    // A new frame's text does not overtake the waiting ones.
    EXPECT_FALSE(Send(link, "four\n"));
    EXPECT_FALSE(link.Poll());
    EXPECT_EQ(debugger.received.back(), Text("two\n"));
    for (int i = 0; i < 4; ++i) {
        debugger.Reply("", 0);
        EXPECT_FALSE(link.Poll());
        EXPECT_FALSE(link.Poll());
    }
    EXPECT_EQ(debugger.received,
              (std::vector<std::string>{Text("one\n"), Text("two\n"), Text("three\n"), Text("four\n")}));
    EXPECT_FALSE(link.IsOutstanding());
    // A frame without lines sends nothing.
    EXPECT_FALSE(link.Poll());
    EXPECT_EQ(debugger.received.size(), 4u);
}

TEST(DebugLink, CutsLongMessagesAndReadsRepliesNoFurtherThanTheBuffer) {
    FakeDebugger debugger(12); // 8 bytes a message: 7 of text and the NUL
    CFakeOpener opener;
    opener.debugger = &debugger;
    CRecordingLink link(&opener);
    EXPECT_FALSE(Send(link, "abcdefghijklmnop"));
    for (int i = 0; i < 3; ++i) {
        debugger.Reply("x", 0xFFFFFFFFu);
        EXPECT_FALSE(link.Poll());
        EXPECT_FALSE(link.Poll());
    }
    EXPECT_EQ(debugger.received, (std::vector<std::string>{Text("abcdefg"), Text("hijklmn"), Text("op")}));
    ASSERT_EQ(link.replies.size(), 3u);
    EXPECT_EQ(link.replies[0].size(), 8u);
}

TEST(DebugLink, KeepsTheNewestMessagesWhileTheDebuggerDoesNotAnswer) {
    FakeDebugger debugger(64);
    CFakeOpener opener;
    opener.debugger = &debugger;
    CProcessCommunication::Limits limits;
    limits.maxQueuedBytes = 20;
    CProcessCommunication link(&opener, limits);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(Send(link, "frame " + std::to_string(i)));
        EXPECT_FALSE(link.Poll());
    }
    EXPECT_LE(link.QueuedBytes(), 20u);
    EXPECT_EQ(link.QueuedCount(), 2u);
    EXPECT_EQ(link.DroppedCount(), 7u);
    debugger.clientSignal = true;
    EXPECT_FALSE(link.Poll());
    EXPECT_FALSE(link.Poll());
    EXPECT_EQ(debugger.received.back(), Text("frame 8"));
}

} // namespace

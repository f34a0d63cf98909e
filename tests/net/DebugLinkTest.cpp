/*
 * Tests the link that hands an engine's messages to a debugger one at a time, through a shared
 * buffer whose first 4 bytes hold a little-endian length and whose rest holds the text, with a
 * server signal for each message and a client signal for each reply. The first tests run
 * CProcessCommunication over an in-memory fake: the opener gives a channel over a FakeDebugger,
 * which records each signalled message and lets the test write replies. The last two use the
 * system's shared memory and semaphores under names of this process, to show the link following a
 * buffer that the debugger shrinks. In these tests Send and Poll give true once the link cannot
 * carry the message, and false otherwise.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/DebuggerLink.h"
#include "platform/posix/PosixSharedMemory.h"

namespace {

// The debugger's side in memory: every signalled message is recorded; the test answers by
// writing a reply and setting the client signal.
struct FakeDebugger {
    // Filled with 0xEE at construction; bytes 0 to 3 hold the length, the text follows from byte
    // 4.
    std::vector<uint8_t> buffer;
    std::vector<std::string> received;
    bool clientSignal = false;
    // Bytes copied out by the engine's Read calls; a test zeroes it before a Poll to see how far
    // that Poll read.
    size_t bytesRead = 0; // by the engine

    explicit FakeDebugger(size_t size) : buffer(size, 0xEE) {}
    // Decodes the length least significant byte first, so bytes 05 00 00 00 give 5. It does not
    // clamp that length to the buffer.
    std::string Current() const {
        const uint32_t length =
            buffer[0] | buffer[1] << 8 | buffer[2] << 16 | static_cast<uint32_t>(buffer[3]) << 24;
        return std::string(reinterpret_cast<const char*>(buffer.data() + 4), length);
    }
    // Takes the length apart from the text, so a test can claim more than it writes, such as
    // 0xFFFFFFFF with "x", and check that the engine clamps.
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
    size_t Size() const override { return debugger.buffer.size(); }
    bool Read(size_t offset, uint8_t* data, size_t length) override {
        // The order of the two tests keeps the sum from wrapping: offset 10 with a huge length on
        // a 12-byte buffer fails the second test instead of overflowing.
        if (offset > Size() || length > Size() - offset) return true;
        std::copy_n(debugger.buffer.begin() + static_cast<ptrdiff_t>(offset), length, data);
        debugger.bytesRead += length;
        return false;
    }
    bool Write(size_t offset, const uint8_t* data, size_t length) override {
        if (offset > Size() || length > Size() - offset) return true;
        std::copy_n(data, length, debugger.buffer.begin() + static_cast<ptrdiff_t>(offset));
        return false;
    }
    // Records the message as it stands when signalled, so received lists the messages in the order
    // the engine handed them over.
    void SignalServer() override { debugger.received.push_back(debugger.Current()); }
    // Clears the flag as it reads it, the way a semaphore wait consumes a post: a second Poll sees
    // no reply until the test answers again.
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
        // Keeps the three names that the link asked for. Without a debugger it returns null, which
        // plays a missing debugger.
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

// Adds the NUL that Send puts on each message, for comparison with what the fake recorded.
std::string Text(const std::string& text) { return text + '\0'; }

bool Send(CProcessCommunication& link, const std::string& text) {
    // The extra byte sends the NUL that ends c_str as part of the message.
    return link.Send(text.c_str(), text.size() + 1);
}

TEST(DebugLink, StaysUnconnectedWithoutADebugger) {
    CFakeOpener opener;
    CProcessCommunication link(&opener);
    EXPECT_EQ(opener.names, (std::vector<std::string>{"Orvante_Debug_map", "Orvante_Debug_server",
                                                      "Orvante_Debug_client"}));
    EXPECT_FALSE(link.IsConnected());
    // Without a channel, both Send and Poll give true.
    EXPECT_TRUE(Send(link, "line\n"));
    EXPECT_TRUE(link.Poll());
    FakeDebugger tiny(5);
    opener.debugger = &tiny;
    // A 5-byte buffer leaves one byte after the length, and the link does not connect to it.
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
    // Taking the reply and sending the next waiting message happen in separate Polls, so nothing
    // new has gone out yet.
    EXPECT_FALSE(link.Poll()); // takes the reply only
    EXPECT_EQ(link.replies, (std::vector<std::string>{"ok"}));
    EXPECT_EQ(debugger.received.size(), 1u);
    // A new frame's text does not overtake the waiting ones.
    EXPECT_FALSE(Send(link, "four\n"));
    EXPECT_FALSE(link.Poll());
    EXPECT_EQ(debugger.received.back(), Text("two\n"));
    // In each round the first Poll takes a reply and the second sends the next waiting message.
    // That covers "two", "three" and "four", and the last round only takes the reply to "four".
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
    // 16 letters and the NUL come out as three messages of 7, 7 and 2 letters, each ending in its
    // own NUL.
    FakeDebugger debugger(12); // 8 bytes a message: 7 of text and the NUL
    CFakeOpener opener;
    opener.debugger = &debugger;
    CRecordingLink link(&opener);
    EXPECT_FALSE(Send(link, "abcdefghijklmnop"));
    for (int i = 0; i < 3; ++i) {
        // The claimed length is clamped to the 8 bytes after the header, hence a reply of 8 bytes.
        debugger.Reply("x", 0xFFFFFFFFu);
        EXPECT_FALSE(link.Poll());
        EXPECT_FALSE(link.Poll());
    }
    EXPECT_EQ(debugger.received, (std::vector<std::string>{Text("abcdefg"), Text("hijklmn"), Text("op")}));
    ASSERT_EQ(link.replies.size(), 3u);
    EXPECT_EQ(link.replies[0].size(), 8u);
}

TEST(DebugLink, ReadsNoMoreOfAReplyThanItsLengthTheBufferAndTheLimitAllow) {
    struct Case {
        size_t buffer;
        uint32_t length;
        size_t expected;
    };
    const CProcessCommunication::Limits limits;
    // Each expected size is the least of the length, the buffer less its 4 header bytes and
    // maxReplyBytes; for 64 bytes, 64 - 4 = 60.
    const std::vector<Case> cases = {
        {256, 3, 3},
        {64, 0xFFFFFFFFu, 60},
        // A debugger that grew its buffer and answers with the largest length: the engine read
        // (and zeroed first) the whole buffer at every reply.
        {limits.maxReplyBytes * 4, 0xFFFFFFFFu, limits.maxReplyBytes},
        {limits.maxReplyBytes * 4, static_cast<uint32_t>(limits.maxReplyBytes + 1), limits.maxReplyBytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buffer) + " bytes, length " + std::to_string(c.length));
        FakeDebugger debugger(c.buffer);
        CFakeOpener opener;
        opener.debugger = &debugger;
        CRecordingLink link(&opener);
        EXPECT_FALSE(Send(link, "frame"));
        debugger.Reply("abc", c.length);
        debugger.bytesRead = 0;
        EXPECT_FALSE(link.Poll());
        ASSERT_EQ(link.replies.size(), 1u);
        EXPECT_EQ(link.replies[0].size(), c.expected);
        EXPECT_EQ(link.replies[0].substr(0, 3), "abc");
        // The 4 header bytes plus the clamped body, so the engine never reads the rest of a larger
        // buffer.
        EXPECT_EQ(debugger.bytesRead, 4 + c.expected);
    }
}

TEST(DebugLink, KeepsTheNewestMessagesWhileTheDebuggerDoesNotAnswer) {
    FakeDebugger debugger(64);
    CFakeOpener opener;
    opener.debugger = &debugger;
    CProcessCommunication::Limits limits;
    // Each "frame N" with its NUL is 8 bytes. Frame 0 goes straight into the buffer, so at most
    // two messages fit the 20-byte queue and seven of the nine others are dropped. Frames 8 and 9
    // are left, and frame 8 goes next.
    limits.maxQueuedBytes = 20;
    CProcessCommunication link(&opener, limits);
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(Send(link, "frame " + std::to_string(i)));
        EXPECT_FALSE(link.Poll());
    }
    EXPECT_LE(link.QueuedBytes(), 20u);
    EXPECT_EQ(link.QueuedCount(), 2u);
    EXPECT_EQ(link.DroppedCount(), 7u);
    // Signals a reply without writing one; the buffer still holds frame 0's length and text.
    debugger.clientSignal = true;
    EXPECT_FALSE(link.Poll());
    EXPECT_FALSE(link.Poll());
    EXPECT_EQ(debugger.received.back(), Text("frame 8"));
}

// A debugger of the test's own over the system's shared memory and semaphores, under names of
// this process alone; it reads and writes the buffer through its descriptor, so that it never
// faults itself whatever size it gives the buffer.
class CSystemDebugger {
public:
    // The process id keeps these names apart from those of other processes running the same tests.
    explicit CSystemDebugger(size_t size) : prefix("OrvanteTest" + std::to_string(getpid()) + "_") {
        // Unlinks leftovers first, because the O_EXCL opens below fail when the names already
        // exist.
        Remove();
        fd = shm_open(Name(CProcessCommunication::kBufferName).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        Resize(size);
        server = sem_open(Name(CProcessCommunication::kServerSignal).c_str(), O_CREAT | O_EXCL, 0600, 0);
        client = sem_open(Name(CProcessCommunication::kClientSignal).c_str(), O_CREAT | O_EXCL, 0600, 0);
    }
    ~CSystemDebugger() {
        close(fd);
        sem_close(server);
        sem_close(client);
        Remove();
    }
    CSystemDebugger(const CSystemDebugger&) = delete;
    CSystemDebugger& operator=(const CSystemDebugger&) = delete;

    bool IsReady() const { return fd >= 0 && server != SEM_FAILED && client != SEM_FAILED; }
    std::string Name(const char* name) const { return "/" + prefix + name; }
    // A failed ASSERT in a void function returns only from Resize; the test goes on.
    void Resize(size_t size) { ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0); }
    // The message that the engine signalled, as far as the buffer holds it; "<none>" without a signal.
    std::string Take() {
        if (sem_trywait(server) != 0) return "<none>";
        uint8_t length[4] = {};
        if (pread(fd, length, 4, 0) != 4) return "<no length>";
        // The text is sized from the header; pread stops at the object's end. The resize keeps
        // only what was read, and an error (-1) becomes 0.
        std::string text(length[0] | length[1] << 8 | length[2] << 16 | static_cast<size_t>(length[3]) << 24,
                         '?');
        text.resize(static_cast<size_t>(std::max<ssize_t>(0, pread(fd, text.data(), text.size(), 4))));
        return text;
    }
    void Reply(const std::string& text) {
        const uint32_t length = static_cast<uint32_t>(text.size());
        const uint8_t bytes[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                  static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
        ASSERT_EQ(pwrite(fd, bytes, 4, 0), 4);
        ASSERT_EQ(pwrite(fd, text.data(), text.size(), 4), static_cast<ssize_t>(text.size()));
        Signal();
    }
    void Signal() { sem_post(client); }

    const std::string prefix;

private:
    void Remove() {
        shm_unlink(Name(CProcessCommunication::kBufferName).c_str());
        sem_unlink(Name(CProcessCommunication::kServerSignal).c_str());
        sem_unlink(Name(CProcessCommunication::kClientSignal).c_str());
    }

    int fd = -1;
    sem_t* server = SEM_FAILED;
    sem_t* client = SEM_FAILED;
};

// The system's channels under the test debugger's names.
class CPrefixedOpener : public IDebuggerChannelOpener {
public:
    explicit CPrefixedOpener(std::string prefix) : prefix(std::move(prefix)) {}
    std::unique_ptr<IDebuggerChannel> Open(const std::string& buffer, const std::string& server,
                                           const std::string& client) override {
        return system.Open(prefix + buffer, prefix + server, prefix + client);
    }

private:
    std::string prefix;
    CPosixSharedMemory system;
};

TEST(DebugLinkOverSharedMemory, FollowsADebuggerThatShrinksItsBuffer) {
    CSystemDebugger debugger(4096);
    ASSERT_TRUE(debugger.IsReady());
    CPrefixedOpener opener(debugger.prefix);
    CRecordingLink link(&opener);
    ASSERT_TRUE(link.IsConnected());
    EXPECT_FALSE(Send(link, "first"));
    const std::string hundred(100, 'h');
    // 100 letters and the NUL: 101 bytes, more than the 60 that the 64-byte buffer will leave
    // after its header.
    EXPECT_FALSE(Send(link, hundred)); // waits for the reply to "first"
    EXPECT_EQ(debugger.Take(), Text("first"));
    // The debugger makes its buffer smaller than the waiting message, then answers.
    debugger.Resize(64);
    debugger.Reply("ok");
    EXPECT_FALSE(link.Poll());
    EXPECT_EQ(link.replies, (std::vector<std::string>{"ok"}));
    // The waiting message is cut to the buffer as it is now: 59 bytes of text and the NUL.
    EXPECT_FALSE(link.Poll());
    EXPECT_EQ(debugger.Take(), Text(hundred.substr(0, 59)));
    debugger.Reply("");
    EXPECT_FALSE(link.Poll());
    EXPECT_FALSE(link.Poll());
    // The remaining 41 letters, after the 59 sent before.
    EXPECT_EQ(debugger.Take(), Text(hundred.substr(59)));
    // Now it takes the buffer away while the engine waits for its reply: the engine neither
    // faults nor reads what is not there; the link ends.
    debugger.Resize(0);
    // Signals without a reply, so any reply would have to come from a zero-byte object.
    debugger.Signal();
    // This Poll gives true, and the link counts as disconnected from here on.
    EXPECT_TRUE(link.Poll());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_TRUE(Send(link, "after"));
    EXPECT_EQ(debugger.Take(), "<none>");
    EXPECT_EQ(link.replies.size(), 2u);
}

TEST(DebugLinkOverSharedMemory, NeverWritesPastABufferThatShrankBeforeASend) {
    CSystemDebugger debugger(4096);
    ASSERT_TRUE(debugger.IsReady());
    CPrefixedOpener opener(debugger.prefix);
    CProcessCommunication link(&opener);
    ASSERT_TRUE(link.IsConnected());
    // The buffer shrinks before any message is sent, so Send has nowhere to write and must signal
    // nothing.
    debugger.Resize(0);
    EXPECT_TRUE(Send(link, "lost"));
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(debugger.Take(), "<none>");
}

} // namespace

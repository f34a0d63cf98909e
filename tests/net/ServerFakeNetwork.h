/*
 * Replaces the server's network with memory so tests can run the server without sockets. A test
 * calls Connect to queue a peer, then uses At to fill that peer's inbox or read its outbox, and
 * the server sees the same state through the IServerNetwork overrides. Listen hands out handles 1
 * and 2, which Poll treats as listening handles. Connect numbers peers from 10 up, so the two
 * kinds never meet. Accept hands out peers first in, first out. Close only marks a connection
 * shut, so a test can still read what it was sent.
 */
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "net/PolledServerNetwork.h"

// Sockets in memory: peers queue connections and bytes, the server's sends land in each
// connection's outbox, and a connection's send capacity per call can be limited.
class CFakeServerNetwork : public IServerNetwork {
public:
    struct Connection {
        std::string peer = "127.0.0.1";
        std::string inbox; // bytes waiting for the server
        bool peerClosed = false;
        // Makes Receive fail and Poll report the connection readable, so the server meets the
        // error on its next pass.
        bool failReceive = false;
        std::string outbox;            // bytes the server sent
        // At zero, Send returns WOULD_BLOCK and Poll reports the connection unwritable, like a
        // peer that reads nothing.
        size_t sendCapacity = 1 << 30; // bytes one Send takes at most
        bool open = true;
        // Size of each successful Receive in order, so a test can count how many reads the server
        // made.
        std::vector<size_t> receiveSizes;
    };

    // A connecting peer; its handle once the server accepts it.
    Handle Connect(const std::string& peer = "127.0.0.1") {
        // Handles start at 10 and only grow, so they are never reused and never clash with the
        // listening handles.
        const Handle handle = nextHandle++;
        connections[handle].peer = peer;
        pending.push_back(handle);
        return handle;
    }
    Connection& At(Handle handle) { return connections.at(handle); }

    // Returns true on failure, with place and systemError set; on success, out holds the two
    // listening handles.
    bool Listen(uint16_t port, std::vector<Handle>& out, int& place, int& systemError) override {
        ++listenCalls;
        listenedPort = port;
        if (failListen) {
            place = PLACE_BIND;
            systemError = 98;
            return true;
        }
        out = {1, 2};
        return false;
    }
    // With no peer queued it returns true, the failing path, with a system error code set.
    bool Accept(Handle, Handle& connection, std::string& peerAddress, int& systemError) override {
        if (pending.empty()) {
            systemError = 11;
            return true;
        }
        connection = pending.front();
        pending.pop_front();
        peerAddress = connections[connection].peer;
        return false;
    }
    // Connections are readable while there is input, an end of stream or a failure to report, so
    // the server's next Receive always has something to return.
    bool Poll(std::vector<PollEntry>& entries, int&) override {
        polled.clear();
        for (PollEntry& entry : entries) {
            polled.push_back(entry.handle);
            if (entry.handle == 1) {
                entry.readable = !pending.empty();
                continue;
            }
            if (entry.handle == 2) continue;
            const Connection& c = connections[entry.handle];
            entry.readable = c.open && (!c.inbox.empty() || c.peerClosed || c.failReceive);
            // As a socket whose peer reads nothing: no room, so not writable.
            entry.writable = c.open && entry.wantWrite && c.sendCapacity > 0;
        }
        return false;
    }
    Io Receive(Handle handle, char* buffer, size_t capacity, size_t& received, int& systemError) override {
        Connection& c = connections[handle];
        if (c.failReceive) {
            systemError = 104;
            return Io::FAILED;
        }
        // An empty inbox means end of stream only once the peer has closed; before that, there is
        // simply nothing yet.
        if (c.inbox.empty()) return c.peerClosed ? Io::CLOSED : Io::WOULD_BLOCK;
        // Takes at most capacity bytes: a 10-byte inbox read with capacity 4 gives 4 now and
        // leaves 6.
        received = std::min(capacity, c.inbox.size());
        std::copy_n(c.inbox.data(), received, buffer);
        c.inbox.erase(0, received);
        c.receiveSizes.push_back(received);
        return Io::DATA;
    }
    Io Send(Handle handle, const char* data, size_t length, size_t& sent, int&) override {
        Connection& c = connections[handle];
        // With sendCapacity 16, a 40-byte answer goes out as 16, 16 and 8 bytes over three calls.
        sent = std::min(length, c.sendCapacity);
        if (sent == 0) return Io::WOULD_BLOCK;
        c.outbox.append(data, sent);
        return Io::DATA;
    }
    void Close(Handle handle) override {
        closed.push_back(handle);
        // A handle with no entry, such as a listening handle, is only recorded.
        if (connections.count(handle)) connections[handle].open = false;
    }

    bool failListen = false;
    int listenCalls = 0;
    uint16_t listenedPort = 0;
    std::vector<Handle> polled;
    std::vector<Handle> closed;

private:
    Handle nextHandle = 10;
    std::deque<Handle> pending;
    std::map<Handle, Connection> connections;
};

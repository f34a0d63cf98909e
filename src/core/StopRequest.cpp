#include "core/StopRequest.h"

#include <atomic>

namespace {

// Lock-free atomics only: a signal handler may interrupt any of these functions.
std::atomic<int> requestCount{0};
std::atomic<StopListener> listeners[kMaxStopListeners];
std::atomic<bool> exitSaveDone{false};
std::atomic<int> logLevel{0};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<StopListener>::is_always_lock_free);

} // namespace

int NoteStopRequest() {
    const int requests = requestCount.fetch_add(1) + 1;
    for (const auto& slot : listeners)
        if (const StopListener listener = slot.load()) listener(requests);
    return requests;
}

int StopRequestCount() { return requestCount.load(); }

bool AddStopListener(StopListener listener) {
    for (auto& slot : listeners) {
        StopListener empty = nullptr;
        if (slot.compare_exchange_strong(empty, listener)) return false;
    }
    return true;
}

void RemoveStopListener(StopListener listener) {
    for (auto& slot : listeners) {
        StopListener held = listener;
        if (slot.compare_exchange_strong(held, nullptr)) return;
    }
}

void NoteExitSaveDone() { exitSaveDone.store(true); }

bool IsExitSaveDone() { return exitSaveDone.load(); }

void ForgetStopRequests() {
    requestCount.store(0);
    exitSaveDone.store(false);
}

void SetStopLogLevel(int level) { logLevel.store(level); }

int StopLogLevel() { return logLevel.load(); }

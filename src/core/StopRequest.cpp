#include "core/StopRequest.h"

#include <atomic>
#include <utility>
#include <vector>

namespace {

// Lock-free atomics only: a signal handler may interrupt any of these functions.
std::atomic<int> requestCount{0};
std::atomic<int> signalCount{0};
std::atomic<StopListener> listeners[kMaxStopListeners];
std::atomic<ExitSave> exitSave{ExitSave::NOT_BEGUN};
std::atomic<int> writes{0};
std::atomic<int> logLevel{0};
std::atomic<const std::string*> cutLine{nullptr};
std::atomic<bool> cutLineTaken{false};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<StopListener>::is_always_lock_free &&
              std::atomic<ExitSave>::is_always_lock_free &&
              std::atomic<const std::string*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

void CallListeners(StopEvent event) {
    for (const auto& slot : listeners)
        if (const StopListener listener = slot.load()) listener(event);
}

} // namespace

int NoteStopRequest(StopSource source) {
    // The signal first: a listener that sees the new request must see what kind it was.
    if (source == StopSource::SIGNAL) signalCount.fetch_add(1);
    const int requests = requestCount.fetch_add(1) + 1;
    CallListeners(StopEvent::REQUEST);
    return requests;
}

int StopRequestCount() { return requestCount.load(); }

int StopSignalCount() { return signalCount.load(); }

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

void NoteExitSave(ExitSave state) {
    exitSave.store(state);
    CallListeners(StopEvent::EXIT_SAVE);
}

ExitSave ExitSaveState() { return exitSave.load(); }

CEngineWriting::CEngineWriting() {
    if (writes.fetch_add(1) == 0) CallListeners(StopEvent::WRITING);
}

CEngineWriting::~CEngineWriting() {
    if (writes.fetch_sub(1) == 1) CallListeners(StopEvent::WRITING);
}

bool EngineWriting() { return writes.load() > 0; }

void PrepareCutExitSaveLine(std::string line) {
    const std::string* old = cutLine.exchange(new std::string(std::move(line)));
    // Whoever took the line before this exchange may still be writing the old one; whoever
    // takes it after sees the new one. Both orders are sequentially consistent, so a taker
    // that read the old line has set the flag before this reads it. A line that may be in use
    // is kept for good (only the end of the program, or a test, takes one).
    if (!cutLineTaken.load()) {
        delete old;
    } else if (old) {
        static auto* const kept = new std::vector<const std::string*>;
        kept->push_back(old);
    }
}

const std::string* TakeCutExitSaveLine() {
    cutLineTaken.store(true);
    return cutLine.load();
}

void ForgetStopRequests() {
    requestCount.store(0);
    signalCount.store(0);
    exitSave.store(ExitSave::NOT_BEGUN);
    cutLineTaken.store(false);
}

void SetStopLogLevel(int level) { logLevel.store(level); }

int StopLogLevel() { return logLevel.load(); }

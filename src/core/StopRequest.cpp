#include "core/StopRequest.h"

#include <atomic>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Lock-free atomics only: a signal handler may interrupt any of these functions.
std::atomic<int> requestCount{0};
std::atomic<int> signalCount{0};
std::atomic<StopListener> listeners[kMaxStopListeners];
std::atomic<ExitSave> exitSave{ExitSave::NOT_BEGUN};
std::atomic<int> writes{0};
std::atomic<int> renames{0};
std::atomic<int> logLevel{0};
std::atomic<const CutExitSave*> cutSave{nullptr};
std::atomic<bool> cutSaveTaken{false};
// When the first termination signal came; kNoSignal before it.
constexpr long long kNoSignal = std::numeric_limits<long long>::min();
std::atomic<long long> firstSignal{kNoSignal};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<StopListener>::is_always_lock_free &&
              std::atomic<ExitSave>::is_always_lock_free && std::atomic<long long>::is_always_lock_free &&
              std::atomic<const CutExitSave*>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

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

StopSignalVerdict JudgeStopSignal(long long nowNanoseconds, bool hangUp) {
    long long first = kNoSignal;
    if (firstSignal.compare_exchange_strong(first, nowNanoseconds)) return StopSignalVerdict::FIRST;
    // A signal read the clock before the first one did, on another thread, is as near as can be.
    if (nowNanoseconds - first < kOneWishNanoseconds) return StopSignalVerdict::SAME_WISH;
    return hangUp ? StopSignalVerdict::HUNG_UP : StopSignalVerdict::AGAIN;
}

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

CRenamingIntoPlace::CRenamingIntoPlace() { renames.fetch_add(1); }

CRenamingIntoPlace::~CRenamingIntoPlace() { renames.fetch_sub(1); }

bool RenamingIntoPlace() { return renames.load() > 0; }

void PrepareCutExitSave(CutExitSave cut) {
    const CutExitSave* old = cutSave.exchange(new CutExitSave(std::move(cut)));
    // Whoever took the line before this exchange may still be writing the old one; whoever
    // takes it after sees the new one. Both orders are sequentially consistent, so a taker
    // that read the old lines has set the flag before this reads it. Lines that may be in use
    // are kept for good (only the end of the program, or a test, takes them).
    if (!cutSaveTaken.load()) {
        delete old;
    } else if (old) {
        static auto* const kept = new std::vector<const CutExitSave*>;
        kept->push_back(old);
    }
}

const CutExitSave* TakeCutExitSave() {
    cutSaveTaken.store(true);
    return cutSave.load();
}

void ForgetStopRequests() {
    requestCount.store(0);
    signalCount.store(0);
    firstSignal.store(kNoSignal);
    exitSave.store(ExitSave::NOT_BEGUN);
    cutSaveTaken.store(false);
}

void SetStopLogLevel(int level) { logLevel.store(level); }

int StopLogLevel() { return logLevel.load(); }

#include "core/TweenQueue.h"

#include <utility>

CTweenQueue::~CTweenQueue() = default;

void CTweenQueue::Push(std::unique_ptr<ITween> tween) {
    if (tween) waiting.push_back(std::move(tween));
}

bool CTweenQueue::Update(uint64_t now) {
    if (updating) return false; // a callback of the running tween swept the queue again
    updating = true;
    bool done = false;
    while (!ended) {
        if (!current) {
            if (waiting.empty()) break;
            current = std::move(waiting.front());
            waiting.pop_front();
        }
        if (!current->Update(now)) break;
        current.reset();
    }
    updating = false;
    if (ended || (!current && waiting.empty())) {
        ended = true;
        current.reset();
        done = true;
    }
    return done;
}

template <class Action> void CTweenQueue::EndAll(Action action) {
    if (ended) return;
    ended = true;
    if (current) {
        action(*current);
        if (!updating) current.reset();
    }
    // Each tween leaves the queue before its callbacks run, so they may push or end freely.
    while (!waiting.empty()) {
        std::unique_ptr<ITween> tween = std::move(waiting.front());
        waiting.pop_front();
        action(*tween);
    }
}

void CTweenQueue::Stop() {
    EndAll([](ITween& tween) { tween.Stop(); });
}

void CTweenQueue::Finish() {
    EndAll([](ITween& tween) { tween.Finish(); });
}

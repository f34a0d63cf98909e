#pragma once

#include <deque>
#include <memory>

#include "core/Tween.h"

// Tweens run one after another: the next starts in the frame in which the previous one
// finished (its delay counting from then). The queue owns its tweens.
class CTweenQueue : public ITween {
public:
    CTweenQueue() = default;
    CTweenQueue(const CTweenQueue&) = delete;
    CTweenQueue& operator=(const CTweenQueue&) = delete;
    ~CTweenQueue() override;

    void Push(std::unique_ptr<ITween> tween);

    bool Update(uint64_t now) override;
    // Stop and Finish act on every tween left, in queue order (Finish applies each end value
    // and completion function), and end the queue.
    void Stop() override;
    void Finish() override;

    size_t GetCount() const { return waiting.size() + (current ? 1 : 0); }

private:
    template <class Action> void EndAll(Action action);

    // The tween being run is held apart from the waiting ones, and is not deleted while its
    // Update is on the stack, even when one of its callbacks stops or finishes the queue.
    std::unique_ptr<ITween> current;
    std::deque<std::unique_ptr<ITween>> waiting;
    bool updating = false;
    bool ended = false;
};

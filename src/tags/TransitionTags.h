#pragma once

#include <cstdint>

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

// The page, transition and screenshot tags: "flip", "trans", "takess" and "savess". The stage
// holds the transition's picture state and the screenshot; this family holds the running
// transition's tween and ends the transition: when the tween completes, when a click or
// skipping cuts it short (the frame update's check in STATUS_TRANSITION), when a window button
// is pressed, and at the reset. Ending flips the pages and gives the script back the status it
// had before "trans". None of these tags records its block. Without a stage the tags do
// nothing.
//
// Main thread only.
class CTransitionTags {
public:
    explicit CTransitionTags(IEngineContext& engine) : engine(engine) {}
    // A tween still running is stopped without its completion: the engine it would call back
    // into is going.
    ~CTransitionTags();
    CTransitionTags(const CTransitionTags&) = delete;
    CTransitionTags& operator=(const CTransitionTags&) = delete;

    void AddTags(TagMap& map);

    void TagFlip(CScriptBlock& block, bool restore);
    // Also run by "load" with its own block, to bring a loaded screen in.
    void TagTrans(CScriptBlock& block, bool restore);
    void TagTakess(CScriptBlock& block, bool restore);
    void TagSavess(CScriptBlock& block, bool restore);

    // A frame in STATUS_TRANSITION: a click or skipping ends the transition at once and sets
    // "s.clickskip".
    void CheckTransition();
    // Whether the stage shows a transition.
    bool IsRunning() const;
    // Ends the transition now: its tween jumps to the end, the pages flip and the status
    // returns, once, also when the tween has already gone.
    void FinishTransition();
    // The reset's step: a running transition's tween finishes (its completion runs) and is
    // forgotten.
    void Reset();
    // The running transition's tween (0: none).
    int32_t TransitionTweenId() const { return transitionTweenId; }

private:
    // The completion of the transition's tween.
    void OnTransitionFinished();

    IEngineContext& engine;
    int32_t transitionTweenId = 0;
};

#pragma once

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

class CModeTags;
class CSoundTags;

// The flow, wait and call tags: the compiled jumps of "if" and "loop" ("\vgoto"), "tag",
// "jump", "call", "return", "exit", the click wait "@", "stop", "wait" and "callnative". They
// hold no state of their own: the caret and the call stack are the engine's.
class CFlowTags {
public:
    CFlowTags(IEngineContext& engine, CModeTags& modes, CSoundTags& sound)
        : engine(engine), modes(modes), sound(sound) {}

    void AddTags(TagMap& map);

    void TagGoto(CScriptBlock& block, bool restore);
    void TagTag(CScriptBlock& block, bool restore);
    void TagJump(CScriptBlock& block, bool restore);
    void TagCall(CScriptBlock& block, bool restore);
    void TagReturn(CScriptBlock& block, bool restore);
    void TagExit(CScriptBlock& block, bool restore);
    void TagClickWait(CScriptBlock& block, bool restore);
    void TagStop(CScriptBlock& block, bool restore);
    void TagWait(CScriptBlock& block, bool restore);
    void TagCallnative(CScriptBlock& block, bool restore);

private:
    // The current message layer shows the text written so far ("@", "stop", timed "wait").
    // The current message layer's "in" scene tweens type the text shown since the last reveal;
    // while skipping the text shows at once unless `evenWhileSkipping`.
    void RevealText(bool evenWhileSkipping = false);

    IEngineContext& engine;
    CModeTags& modes;
    CSoundTags& sound;
};

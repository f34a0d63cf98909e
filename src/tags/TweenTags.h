#pragma once

#include <memory>
#include <set>
#include <string>

#include "context/EngineContext.h"
#include "tags/TagFamily.h"

class CModeTags;
class CTweenQueue;

// The tween tags: "lytween" moves one display property of a layer, of the root or of a
// message layer (position, opacity, scale, rotation) with easing, delay and repeats, and may
// make the script wait for it, delete the layer or run an event block at its end;
// "lytweendel" ends a layer's tweens at once; "tweenset" … "/tweenset" collect the tweens of
// the "lytween" tags between them into one queue that runs them one after another.
//
// A tween is not saved. A finite one records the value it stops at as a "lyprop" block when it
// starts; an endless or deleting one records its own block, so that a loaded game restarts it.
//
// The family owns the queue being filled and the ids of the layers its tweens drive, which
// receive the queue's id when "/tweenset" registers it. Main thread only.
class CTweenTags {
public:
    // End actions that run an event block go through the modes' layer-event gate.
    CTweenTags(IEngineContext& engine, CModeTags& modes);
    ~CTweenTags();
    CTweenTags(const CTweenTags&) = delete;
    CTweenTags& operator=(const CTweenTags&) = delete;

    void AddTags(TagMap& map);

    // The reset: a queue still being filled is deleted with its tweens, unrun, and no layer id
    // waits for a queue.
    void ResetQueue();

    bool IsQueueOpen() const { return currentTweenQueue != nullptr; }
    const std::set<std::string>& QueuedLayerIds() const { return tweenQueueLayerIds; }

    void TagLytween(CScriptBlock& block, bool restore);
    void TagLytweendel(CScriptBlock& block, bool restore);
    void TagTweenset(CScriptBlock& block, bool restore);
    void TagSlashTweenset(CScriptBlock& block, bool restore);

private:
    // The script waits (STATUS_WAIT) until the end action returns it to STATUS_RUN.
    void BeginSyncWait();

    IEngineContext& engine;
    CModeTags& modes;
    std::unique_ptr<CTweenQueue> currentTweenQueue;
    std::set<std::string> tweenQueueLayerIds;
    // A queued "lytween" asked the script to wait: the wait begins when "/tweenset" starts the
    // queue, since a script stopped before "/tweenset" would never start it.
    bool queueSyncWait = false;
};

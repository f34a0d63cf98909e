#include "tags/TweenTags.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "context/Caret.h"
#include "core/Easing.h"
#include "core/TextHelpers.h"
#include "core/Tween.h"
#include "core/TweenQueue.h"
#include "core/TweenRegistry.h"
#include "display/LayerAttributes.h"
#include "save/SaveData.h"
#include "stage/Stage.h"
#include "tags/EventTags.h"
#include "tags/LayerTarget.h"
#include "tags/ModeTags.h"
#include "tags/TagMessages.h"

namespace {

using tag_messages::kLayerNotFound;

// A property a tween can drive: its setter, and what the script's number is divided by to
// give the setter's value (opacity is written 0-255, scales in percent).
struct TweenProperty {
    std::string_view name;
    void (IDisplayObject::*setter)(float);
    float divisor;
};

constexpr TweenProperty kProperties[] = {
    {"left", &IDisplayObject::SetLeft, 1.0f},       {"top", &IDisplayObject::SetTop, 1.0f},
    {"alpha", &IDisplayObject::SetAlpha, 255.0f},   {"xscale", &IDisplayObject::SetXScale, 100.0f},
    {"yscale", &IDisplayObject::SetYScale, 100.0f}, {"rotate", &IDisplayObject::SetRotate, 1.0f},
};

const TweenProperty* FindProperty(const std::string& name) {
    for (const TweenProperty& property : kProperties)
        if (property.name == name) return &property;
    return nullptr;
}

// Milliseconds as atoi reads them. A negative time would wrap to weeks in the tween's unsigned
// clock and freeze the layer; it counts as none.
uint32_t Milliseconds(const std::string& text) {
    const int value = ParseDecimalInt(text);
    return value > 0 ? static_cast<uint32_t>(value) : 0;
}

constexpr TTagEntry<CTweenTags> kTweenTagsTable[] = {
    {"lytween", &CTweenTags::TagLytween},
    {"lytweendel", &CTweenTags::TagLytweendel},
    {"tweenset", &CTweenTags::TagTweenset},
    {"/tweenset", &CTweenTags::TagSlashTweenset},
};

} // namespace

CTweenTags::CTweenTags(IEngineContext& engine, CModeTags& modes) : engine(engine), modes(modes) {}

CTweenTags::~CTweenTags() = default;

void CTweenTags::AddTags(TagMap& map) { AddTagEntries(map, *this, kTweenTagsTable); }

void CTweenTags::ResetQueue() {
    currentTweenQueue.reset();
    tweenQueueLayerIds.clear();
    queueSyncWait = false;
}

void CTweenTags::BeginSyncWait() { engine.SetStatus(IEngineContext::STATUS_WAIT); }

void CTweenTags::TagLytween(CScriptBlock& block, bool restore) {
    const std::string& id = block.GetParam("id");
    const LayerTarget target = ResolveLayerTarget(engine.Stage(), id);
    if (!target.IsFound()) {
        engine.ReportError(block, kLayerNotFound);
        return;
    }
    int ease = 0;
    if (EaseFromName(block.GetParam("ease"), ease)) ease = 0;
    float from = static_cast<float>(ParseDecimalNumber(block.GetParam("from")));
    float to = static_cast<float>(ParseDecimalNumber(block.GetParam("to")));
    const uint32_t delay = Milliseconds(block.GetParam("delay"));
    const uint32_t duration = block.HasParam("time")   ? Milliseconds(block.GetParam("time"))
                              : block.HasParam("msec") ? Milliseconds(block.GetParam("msec"))
                                                       : 0;

    const std::string& param = block.GetParam("param");
    const TweenProperty* property = FindProperty(param);
    if (!property) return;
    from /= property->divisor;
    to /= property->divisor;
    // The tween must not keep a removed layer alive: the node's end stops its tweens.
    const std::weak_ptr<ILayer> weakLayer = target.AsLayer();
    const auto setterMember = property->setter;
    auto setter = [weakLayer, setterMember](float value) {
        if (const LayerPtr layer = weakLayer.lock()) {
            IDisplayObject& object = *layer;
            (object.*setterMember)(value);
        }
    };
    auto tween = std::make_unique<TTween<float>>(setter, from, to, duration, delay);
    if (!currentTweenQueue) setter(from);

    if (ease != 0) tween->ease = ease;
    if (block.HasParam("loop")) {
        tween->loopCount = ParseDecimalInt(block.GetParam("loop"));
    } else if (block.HasParam("repeat")) {
        tween->loopCount = ParseDecimalInt(block.GetParam("repeat"));
    } else {
        tween->yoyoCount = ParseDecimalInt(block.GetParam("yoyo"));
    }
    tween->interval = Milliseconds(block.GetParam("loopdelay"));
    const int loopCount = tween->loopCount;
    const int yoyoCount = tween->yoyoCount;
    const bool deletes = block.IsFlagOn("delete");

    // The first end action that applies is the only one.
    if (block.IsFlagOn("sync")) {
        // A replayed tween does not wait: the loaded script is at its own saved place and
        // status, which the tween's end must not force to run.
        if (!restore) {
            IEngineContext& context = engine;
            tween->SetOnComplete([&context] {
                // The script may have left the wait by other means meanwhile (a debugger run,
                // a reset): the status it is in now is not this tween's to end.
                CCaret& caret = context.Caret();
                if (caret.status == IEngineContext::STATUS_WAIT) caret.SetStatus(IEngineContext::STATUS_RUN);
            });
            if (currentTweenQueue) {
                queueSyncWait = true;
            } else {
                BeginSyncWait();
            }
        }
    } else if (deletes) {
        IEngineContext& context = engine;
        // The end comes in play, after any replay is over: the layer's history goes with it,
        // or every later load would bring the layer back.
        tween->SetOnComplete(
            [&context, id] { DeleteLayerWithHistory(context.Stage(), context.SaveData(), id, false); });
    } else if (block.HasParam("file") || block.HasParam("label") || block.HasParam("handler")) {
        CModeTags& gate = modes;
        MarkEventParamsRead(block);
        tween->SetOnComplete([&gate, event = block] { gate.OnLayerEvent(ILayer::CLICK, true, event); });
    }

    if (currentTweenQueue) {
        currentTweenQueue->Push(std::move(tween));
        tweenQueueLayerIds.insert(id);
    } else {
        const int tweenId = RegisterTween(std::move(tween));
        if (target.node) {
            target.node->AddTweenId(tweenId);
        } else {
            engine.Stage()->AddMessageLayerTween(target.messageId, tweenId);
        }
    }

    if (restore) return;
    if (loopCount < 0 || yoyoCount < 0 || deletes) {
        engine.SaveData().AppendToHistory(block);
        return;
    }
    // The value the tween stops at, as the script wrote it.
    const bool endsAtStart = loopCount == 0 && yoyoCount % 2 == 1;
    CScriptBlock prop("lyprop");
    prop.params["id"] = id;
    prop.params[param] = block.GetParam(endsAtStart ? "from" : "to");
    engine.SaveData().RecordTagById(prop);
}

void CTweenTags::TagLytweendel(CScriptBlock& block, bool restore) {
    const std::string& id = block.GetParam("id");
    CStage* stage = engine.Stage();
    const LayerTarget target = ResolveLayerTarget(stage, id);
    if (target.node) {
        target.node->FinishTweens();
    } else if (stage && !id.empty() && id.front() == '~') {
        // A copy: an end action may change the stage's sets.
        for (const int32_t tweenId : stage->MessageLayerTweenIds(id.substr(1)))
            if (ITween* tween = FindTweenById(tweenId)) tween->Finish();
    }
    if (!restore) engine.SaveData().RemoveRecordedTag(id, "lytween", {}, true);
}

void CTweenTags::TagTweenset(CScriptBlock&, bool) {
    if (!currentTweenQueue) currentTweenQueue = std::make_unique<CTweenQueue>();
}

void CTweenTags::TagSlashTweenset(CScriptBlock&, bool) {
    if (!currentTweenQueue) return;
    const int queueId = RegisterTween(std::move(currentTweenQueue));
    CStage* stage = engine.Stage();
    for (const std::string& id : tweenQueueLayerIds) {
        const LayerTarget target = ResolveLayerTarget(stage, id);
        if (target.node) {
            target.node->AddTweenId(queueId);
        } else if (target.messageLayer) {
            stage->AddMessageLayerTween(target.messageId, queueId);
        }
    }
    tweenQueueLayerIds.clear();
    if (queueSyncWait) {
        queueSyncWait = false;
        BeginSyncWait();
    }
}

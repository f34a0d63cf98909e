#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "save/StateEncoding.h"
#include "text/TextLayer.h"

// The text tweens a message window plays, per message layer: "in" reveals newly typed text at
// a click wait, "wait" or "stop"; "out" takes the old page away at a page end; "show" and
// "hide" play when the window is shown again or hidden. The "scetween" tag builds them; the
// wait tags, the page end and the hide and backlog states play them. The engine owns one set.
//
// Main thread only.
class CSceneTweens {
public:
    using TweenList = CTextLayer::TweenList;
    enum Kind { IN, OUT, SHOW, HIDE, KIND_COUNT };

    // The list of `kind` for `layer`; empty when none was built.
    const TweenList& Of(Kind kind, const std::string& layer) const {
        const auto found = lists[kind].find(layer);
        return found == lists[kind].end() ? Empty() : found->second;
    }
    // The list to change, made empty when it does not exist yet.
    TweenList& Edit(Kind kind, const std::string& layer) { return lists[kind][layer]; }
    // Every list of every layer goes (the reset).
    void Clear() {
        for (auto& map : lists)
            map.clear();
    }
    // The four maps, saved and loaded alike; loading replaces the maps that are there.
    void SyncFields(CStateSync& sync) {
        for (Kind kind : kSavedOrder)
            state_encoding::SyncTweenListMap(sync, lists[kind], kFieldIds[kind]);
    }

private:
    static constexpr std::array<Kind, KIND_COUNT> kSavedOrder{IN, OUT, SHOW, HIDE};
    static constexpr std::array<uint32_t, KIND_COUNT> kFieldIds{
        StateField::kInTweens, StateField::kOutTweens, StateField::kShowTweens, StateField::kHideTweens};

    static const TweenList& Empty() {
        static const TweenList empty;
        return empty;
    }
    std::array<std::map<std::string, TweenList>, KIND_COUNT> lists;
};

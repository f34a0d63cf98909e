/*
 * Maps the id of a layer tag to a tree node, the root or a registered message layer. It also
 * removes a subtree together with its save-data histories. Each function returns an empty result
 * or does nothing when there is no stage.
 */
#include "tags/LayerTarget.h"

#include "save/SaveData.h"
#include "stage/Stage.h"
#include "text/LinkableTextLayer.h"

// ResolveLayerTarget sets at most one of the two members, so this picks whichever it set.
LayerPtr LayerTarget::AsLayer() const {
    if (node) return node;
    return messageLayer;
}

OrvanteLayerPtr FindTreeLayer(const CStage* stage, const std::string& path) {
    if (!stage || !stage->RootLayer()) return nullptr;
    return stage->RootLayer()->FindOrvanteLayer(path);
}

LayerTarget ResolveLayerTarget(const CStage* stage, const std::string& id) {
    LayerTarget target;
    if (!stage) return target;
    target.node = FindTreeLayer(stage, id);
    if (target.node) return target;
    // The tree is searched first, so "!" names the root only when no tree node has that path.
    if (id == "!") {
        target.node = stage->RootLayer();
        return target;
    }
    if (!id.empty() && id.front() == '~') {
        const auto entry = stage->MessageLayers().find(id.substr(1));
        if (entry != stage->MessageLayers().end() && entry->second.layer) {
            target.messageLayer = entry->second.layer;
            target.messageId = entry->first;
        }
    }
    return target;
}

void DeleteLayerWithHistory(CStage* stage, CSaveData& saveData, const std::string& path, bool restore) {
    if (!stage) return;
    std::vector<std::string> paths;
    stage->DeleteLayer(path, &paths);
    if (!restore) saveData.DropHistories(paths);
}

#pragma once

#include <memory>
#include <string>

#include "display/OrvanteLayer.h"

class CLinkableTextLayer;
class CSaveData;
class CStage;

// What the "id" of a layer tag names: a node of the layer tree found at the dotted path,
// else the root layer for "!", else, for an id that begins with "~", the message layer
// registered under the rest. Tags that take only tree nodes use FindTreeLayer.
struct LayerTarget {
    // A tree node or the root.
    OrvanteLayerPtr node;
    // A message layer, with its registry id (the id without the "~").
    std::shared_ptr<CLinkableTextLayer> messageLayer;
    std::string messageId;

    bool IsFound() const { return node || messageLayer; }
    // The node or the message layer as a layer; null when nothing was found.
    LayerPtr AsLayer() const;
};

// Null when the stage is missing or no node has that path.
OrvanteLayerPtr FindTreeLayer(const CStage* stage, const std::string& path);
// Nothing found: both members empty.
LayerTarget ResolveLayerTarget(const CStage* stage, const std::string& id);

// Removes the node at `path` with everything below it; unless restoring, the histories of
// all those paths go too. A path that names nothing removes nothing. What "lydel" does, and
// what every tag that replaces or ends a layer does through it.
void DeleteLayerWithHistory(CStage* stage, CSaveData& saveData, const std::string& path, bool restore);

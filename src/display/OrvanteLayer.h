#pragma once

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "display/LayerAttributes.h"
#include "display/LayerSet.h"
#include "media/SurfaceManager.h"
#include "media/VideoLayer.h"

class COrvanteLayer;
using OrvanteLayerPtr = std::shared_ptr<COrvanteLayer>;
// Dotted path to node.
using OrvanteLayerMap = std::map<std::string, OrvanteLayerPtr>;

// The node of the engine's layer tree: the root, the layers of the layer tags and the script
// interface, video layers and message layers placed in the tree. Around the layer set it keeps
// the surface manager that lent the node its images (handed back when the node dies), an
// optional video painting the page, the tweens animating the node (stopped with it), a
// single-page mode for nodes whose changes show at once, and the suspension of dragging.
class COrvanteLayer : public CLayerSet {
public:
    // A container.
    COrvanteLayer(RendererPtr renderer, SurfaceManagerPtr surfaceManager);
    // A leaf around the layer.
    COrvanteLayer(RendererPtr renderer, SurfaceManagerPtr surfaceManager, LayerPtr layer);
    // A leaf whose back page, with singlePage, is always its fore page.
    COrvanteLayer(bool singlePage, RendererPtr renderer, SurfaceManagerPtr surfaceManager, LayerPtr layer);
    // A leaf whose page's surface the video paints.
    COrvanteLayer(RendererPtr renderer, SurfaceManagerPtr surfaceManager, LayerPtr layer,
                  VideoLayerPtr video);
    // Stops the node's tweens and hands its borrowed images back: each image of its pages once,
    // the images of an animation's frames once for each frame.
    ~COrvanteLayer() override;

    // A new container on the same renderer and manager. With copyState a copy of this node
    // (see CLayerSet::CopyNodeFrom) that shares the video, takes its own reference to every
    // borrowed image it will hand back, and has no tween ids: the tweens were registered
    // for this node, and the copy's death must not stop them.
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    // A video paints its current frame first, and the node counts as changed.
    void Render(const CMatrix2D& parent, float parentAlpha) override;
    void RenderBack(const CMatrix2D& parent, float alpha) override;
    LayerPtr PrepareBackPage() override;
    bool HasChanges(bool back) const override;
    // On a container: every child of both maps.
    void SetEventEnabled(int type, bool on) override;

    // Fills the map with the node at `path` (none: nothing) and everything below it by full
    // path; with an empty path, everything below this node with `prefix` before each path.
    // Searched in the back state.
    virtual void CollectDescendants(const std::string& path, OrvanteLayerMap& map,
                                    const std::string& prefix) const;
    virtual void CollectDescendantsOf(const std::string& path, OrvanteLayerMap& map) const {
        CollectDescendants(path, map, std::string());
    }
    virtual VideoLayerPtr GetVideo() const { return videoPlayer; }
    // The attributes of the layer tags, on the back page.
    virtual void ApplyAttributes(const LayerAttributeMap& attributes, const AttributeReadNote& noteRead = {});
    virtual void AddTweenId(int id) { tweenIds.insert(id); }
    // Stop (or Finish) on every remembered tween that is still registered; then they are
    // forgotten. Ids remembered by a completion function meanwhile are kept.
    virtual void StopTweens();
    virtual void FinishTweens();
    virtual bool IsVideoPlaying() const { return videoPlayer && videoPlayer->IsPlaying(); }
    // True switches dragging off on both pages of every leaf below (or of this leaf) and
    // remembers which were draggable; false gives it back to those.
    virtual void SuspendDragging(bool suspend);

    OrvanteLayerPtr FindOrvanteLayer(const std::string& path) const {
        return std::dynamic_pointer_cast<COrvanteLayer>(FindLayer(path));
    }
    // The opacity the engine fades the node back to after the hide and backlog modes.
    float GetShowAlpha() const { return showAlpha; }
    void SetShowAlpha(float alpha) { showAlpha = alpha; }
    const SurfaceManagerPtr& GetSurfaceManager() const { return surfaceManager; }
    bool IsSinglePage() const { return singlePage; }
    const std::set<int>& GetTweenIds() const { return tweenIds; }

private:
    // The images the node hands back when it dies, once for each reference it holds.
    std::vector<SurfacePtr> BorrowedSurfaces() const;

    float showAlpha = 1.0f;
    SurfaceManagerPtr surfaceManager;
    VideoLayerPtr videoPlayer;
    bool singlePage = false;
    std::set<int> tweenIds;
    std::array<bool, 2> dragSuspended{}; // per page slot: was draggable before the suspension
};

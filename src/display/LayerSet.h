#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/CharsetKind.h"
#include "display/Layer.h"

class CLayerSet;

// The order of sibling names. Names made of digits (an optional leading "-", the empty name
// included) sort by their value as a saturating 32-bit decimal, so 9 comes before 10 and -1
// before 0; all other names sort byte-wise (bytes unsigned, a prefix first). A numeric and a
// non-numeric name cannot follow both rules at once (2 < 10 < 1a < 2 would be a cycle), so
// every numeric name comes before every non-numeric one, which agrees with the byte order for
// all names that start with a letter, "_" or a multibyte character. Names of equal value
// ("1", "01") are told apart by their bytes: two different names are never one key.
struct LayerNameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
};

bool IsNumericLayerName(std::string_view name);

using LayerSetPtr = std::shared_ptr<CLayerSet>;
using LayerChildMap = std::map<std::string, LayerSetPtr, LayerNameLess>;

// A node of the layer tree, addressed through the layer interface like a single image layer.
// It has two pages and two child maps: the fore state is drawn and receives input, the back
// state is where scripts stage changes until CommitBackPage makes it the fore state. Both
// states share the same objects until a change splits them: PrepareBackPage clones the page,
// SetLayer copies the name-to-child table (never a child).
//
// A container's page is a CPropertyHolder carrying the group's transform, opacity and
// effects; drawing it draws the children, optionally through an offscreen layer. A leaf's page
// is one given layer and it has no children. Display setters called on the node change both
// pages at once; getters read the fore page.
class CLayerSet : public ILayer {
public:
    // The page of a container: a layer without a picture whose draw and input hooks run the
    // owner's children under the group's matrix and opacity. Its own events never fire.
    class CPropertyHolder : public CLayer {
    public:
        explicit CPropertyHolder(CLayerSet* owner) : CLayer(nullptr), owner(owner) {}
        CPropertyHolder(const CPropertyHolder&) = default;
        CPropertyHolder& operator=(const CPropertyHolder&) = default;

        std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
        void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
        void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;
        void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                          bool transformApplied) const override;
        void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                bool transformApplied) const override;

        CLayerSet* GetOwner() const { return owner; }
        void SetOwner(CLayerSet* newOwner) { owner = newOwner; }

    private:
        CLayerSet* owner; // not owning: the node owns its pages
    };

    // A container.
    explicit CLayerSet(RendererPtr renderer);
    // A leaf around `layer`.
    CLayerSet(RendererPtr renderer, LayerPtr layer);
    ~CLayerSet() override;
    CLayerSet(const CLayerSet&) = delete;
    CLayerSet& operator=(const CLayerSet&) = delete;

    // ---- IDisplayObject: the fore page's, setters on both pages ----
    // A new container of the same class; with copyState a copy of this node (see CopyNodeFrom).
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    void ProcessInput(const CMatrix2D& parent, float parentAlpha) override;
    void Render(const CMatrix2D& parent, float parentAlpha) override;
    float GetLeft() const override { return Fore().GetLeft(); }
    float GetTop() const override { return Fore().GetTop(); }
    float GetRight() const override { return Fore().GetRight(); }
    float GetBottom() const override { return Fore().GetBottom(); }
    float GetWidth() const override { return Fore().GetWidth(); }
    float GetHeight() const override { return Fore().GetHeight(); }
    float GetAlpha() const override { return Fore().GetAlpha(); }
    float GetAnchorX() const override { return Fore().GetAnchorX(); }
    float GetAnchorY() const override { return Fore().GetAnchorY(); }
    float GetXScale() const override { return Fore().GetXScale(); }
    float GetYScale() const override { return Fore().GetYScale(); }
    float GetRotate() const override { return Fore().GetRotate(); }
    bool GetReverseX() const override { return Fore().GetReverseX(); }
    bool GetReverseY() const override { return Fore().GetReverseY(); }
    bool GetVisible() const override { return Fore().GetVisible(); }
    uint32_t GetChangeFlags() const override { return Fore().GetChangeFlags(); }
    void SetLeft(float v) override;
    void SetTop(float v) override;
    void SetAlpha(float v) override;
    void SetAnchorX(float v) override;
    void SetAnchorY(float v) override;
    void SetXScale(float v) override;
    void SetYScale(float v) override;
    void SetRotate(float degrees) override;
    void SetReverseX(bool v) override;
    void SetReverseY(bool v) override;
    void SetVisible(bool v) override;
    void AddChangeFlags(uint32_t bits) override;
    void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const override;
    void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                            bool transformApplied) const override;
    // Both pages, every child of both maps and the offscreen layers.
    void ClearChangeFlags() override;

    // ---- ILayer: the fore page's, setters on both pages ----
    // A container drawn through an offscreen layer shows that layer's picture.
    SurfacePtr GetSurface() const override;
    // A container's mask is its group mask.
    SurfacePtr GetMaskSurface() const override;
    const TRect<float>& GetClip() const override { return Fore().GetClip(); }
    int GetBlendMode() const override { return Fore().GetBlendMode(); }
    int GetColorKey() const override { return Fore().GetColorKey(); }
    bool GetNegative() const override { return Fore().GetNegative(); }
    bool GetGrayscale() const override { return Fore().GetGrayscale(); }
    int GetColorMultiply() const override { return Fore().GetColorMultiply(); }
    std::string GetShader() const override { return Fore().GetShader(); }
    std::vector<ShaderConstant> GetShaderConstants() const override { return Fore().GetShaderConstants(); }
    std::vector<ShaderTexture> GetShaderTextures() const override { return Fore().GetShaderTextures(); }
    void GetMaskTransition(int& vague, int& step) const override { Fore().GetMaskTransition(vague, step); }
    int GetClickableThreshold() const override { return Fore().GetClickableThreshold(); }
    bool IsDraggable() const override { return Fore().IsDraggable(); }
    TRect<float> GetDragArea() const override { return Fore().GetDragArea(); }
    LayerEventHandler GetEventHandler(int type) const override { return Fore().GetEventHandler(type); }
    bool IsEventEnabled(int type) const override { return Fore().IsEventEnabled(type); }
    void SetSurface(const SurfacePtr& surface) override;
    // A container keeps the mask as its group mask, applied to its offscreen picture.
    void SetMaskSurface(const SurfacePtr& mask) override;
    void SetClip(const TRect<float>& rect) override;
    void SetBlendMode(int mode) override;
    void SetColorKey(int rgb) override;
    void SetNegative(bool on) override;
    void SetGrayscale(bool on) override;
    void SetColorMultiply(int rgb) override;
    void SetShader(const std::string& name) override;
    void SetShaderConstants(const std::vector<ShaderConstant>& constants) override;
    void SetShaderTextures(const std::vector<ShaderTexture>& textures) override;
    void SetMaskTransition(int vague, int step) override;
    void SetClickableThreshold(int threshold) override;
    void SetDraggable(bool on) override;
    void SetDragArea(const TRect<float>& rect) override;
    void SetEventHandler(int type, const LayerEventHandler& handler) override;
    void SetEventEnabled(int type, bool on) override;
    void BeginDrag() override;

    // ---- The node ----
    // The passes over the back state (the incoming picture of a transition).
    virtual void ProcessInputBack(const CMatrix2D& parent, float alpha);
    virtual void RenderBack(const CMatrix2D& parent, float alpha);
    virtual bool IsLeaf() const { return leaf != 0; }
    // The back page; the fore page while none has been prepared.
    virtual LayerPtr GetBackPage() const { return pages[backPage]; }
    // Splits a back page off (a clone of the fore page) unless one exists; returns it.
    virtual LayerPtr PrepareBackPage();
    // The node at the dotted path below this one, searched in the back child maps; null
    // when a component is missing or the path goes on below a leaf.
    virtual LayerSetPtr FindLayer(const std::string& path) const;
    virtual const LayerChildMap& GetChildren() const { return children[foreChildren]; }
    virtual const LayerChildMap& GetBackChildren() const { return children[backChildren]; }
    // Whether a descendant has pending change flags, in the back state or the fore state.
    virtual bool HasChanges(bool back) const;
    virtual CharsetKind GetCharset() const { return charset; }
    // Inserts, replaces or (null) removes the node at the dotted path in the back state,
    // creating missing containers (of this node's class) on the way. The last component may
    // be empty: it names a child under the empty name. Nothing happens below a leaf, for a
    // removal of a missing name, for a path of more than kMaxPathDepth components, or when
    // the node would become its own descendant.
    virtual void SetLayer(const std::string& path, const LayerSetPtr& node);
    // Drawing a container's children through an offscreen layer, on or off.
    virtual void SetIntermediateRender(bool on);
    // The pixel format (SurfaceFormat) of the offscreen surfaces.
    virtual void SetIntermediateRenderMode(int format);
    virtual void SetCharset(CharsetKind kind) { charset = kind; }
    virtual void ExtendBoundsBack(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const;
    virtual void CollectHitPolygonsBack(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                        bool transformApplied) const;
    // Makes the back state the fore state, in this node and every node of the back maps.
    virtual void CommitBackPage();
    // The passes over the children of the current map (back while a back pass runs).
    virtual void ProcessInputChildren(const CMatrix2D& world, float alpha);
    virtual void RenderChildren(const CMatrix2D& world, float alpha);
    virtual void ExtendBoundsChildren(TRect<float>& bounds, const CMatrix2D& matrix) const;
    virtual void CollectHitPolygonsChildren(std::vector<HitPolygon>& polygons, const CMatrix2D& matrix) const;

    const RendererPtr& GetRenderer() const { return renderer; }
    LayerPtr GetForePage() const { return pages[forePage]; }
    // The offscreen layer of the fore (false) or back (true) state; null without one.
    LayerPtr GetOffscreenLayer(bool back) const { return offscreenLayers[back ? 1 : 0]; }
    SurfacePtr GetGroupMask() const { return groupMask; }
    int GetIntermediateRenderMode() const { return offscreenFormat; }

    // Paths longer than this are refused, so no script can build a tree deep enough to
    // exhaust the stack of the recursive passes.
    static constexpr int kMaxPathDepth = 256;

protected:
    ILayer& Fore() const { return *pages[forePage]; }
    bool HasBackPage() const { return forePage != backPage; }
    // Calls f on the fore page, then on the back page when it is another object.
    template <class F> void BothPages(F f) {
        f(*pages[forePage]);
        if (HasBackPage()) f(*pages[backPage]);
    }
    bool IsBackMapSplit() const { return foreChildren != backChildren; }
    // Copy-on-write of the child table: the back map becomes a copy of the fore map.
    void SplitBackChildren();
    // Makes this node a copy of `source`: the same kind, child tables, indices and settings.
    // A leaf shares its page layers with the source. A container gets copies of the holder
    // pages owned by itself, and its own offscreen layers, so that its drawing never runs
    // through the source (which may die first).
    void CopyNodeFrom(const CLayerSet& source);
    // Whether this node is `node` or holds it below itself in either state.
    bool Reaches(const CLayerSet* node) const;
    const LayerChildMap& CurrentChildren() const { return backPass ? GetBackChildren() : GetChildren(); }
    void SetLayerAt(const std::string& path, const LayerSetPtr& node);
    // The offscreen picture: re-rendered when stale, then drawn under the group's transform.
    void RenderOffscreen(const CMatrix2D& world, float alpha);
    // Renders the children into the offscreen layer's surface (a new layer for the back state
    // at its first picture, stored in `layer`); false when no picture can be made.
    [[nodiscard]] bool RedrawOffscreen(const ILayer& page, LayerPtr& layer, bool back);

    RendererPtr renderer;
    int32_t leaf = 0;
    std::array<LayerPtr, 2> pages;
    std::array<LayerChildMap, 2> children;
    int32_t forePage = 0;
    int32_t backPage = 0;
    int32_t foreChildren = 0;
    int32_t backChildren = 0;
    std::array<LayerPtr, 2> offscreenLayers; // fore, back
    int32_t offscreenFormat = SURFACE_ARGB32;
    SurfacePtr groupMask;
    CharsetKind charset;
    uint32_t offscreenStale = 0; // bit 0: fore picture stale; bit 1: back picture stale
    mutable bool backPass = false;
};

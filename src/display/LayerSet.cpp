// The layer-tree node: fore and back states, copy-on-write child tables, dotted paths, commit.

#include "display/LayerSet.h"

#include <unordered_set>
#include <utility>

#include "core/TextHelpers.h"

namespace {

// Splits off the first component of a dotted path (a "." inside a multibyte character does
// not count); true when a rest follows, which may be empty.
bool SplitPath(const std::string& path, CharsetKind charset, std::string& first, std::string& rest) {
    const size_t dot = FindCharMultibyte(path, '.', &first, charset);
    if (dot >= path.size()) return false;
    rest = path.substr(dot + 1);
    return true;
}

int CountComponents(const std::string& path, CharsetKind charset) {
    int count = 1;
    std::string first, rest = path;
    while (count <= CLayerSet::kMaxPathDepth && SplitPath(std::string(rest), charset, first, rest))
        ++count;
    return count;
}

} // namespace

bool IsNumericLayerName(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if ((c >= '0' && c <= '9') || (i == 0 && c == '-')) continue;
        return false;
    }
    return true;
}

bool LayerNameLess::operator()(std::string_view a, std::string_view b) const {
    const bool numericA = IsNumericLayerName(a);
    const bool numericB = IsNumericLayerName(b);
    if (numericA != numericB) return numericA;
    if (numericA) {
        const int valueA = ParseDecimalInt(a);
        const int valueB = ParseDecimalInt(b);
        if (valueA != valueB) return valueA < valueB;
    }
    return a < b; // char_traits<char> compares bytes as unsigned
}

// ---- Construction ----

CLayerSet::CLayerSet(RendererPtr renderer) : renderer(std::move(renderer)), charset(GetCharsetKind()) {
    pages[0] = std::make_shared<CPropertyHolder>(this);
}

CLayerSet::CLayerSet(RendererPtr renderer, LayerPtr layer)
    : renderer(std::move(renderer)), leaf(1), charset(GetCharsetKind()) {
    // A leaf always has a page, so no operation has to test for one; its renderer makes it, so
    // that it draws.
    if (!layer) layer = this->renderer ? this->renderer->CreateLayer() : std::make_shared<CLayer>(nullptr);
    pages[0] = std::move(layer);
}

CLayerSet::~CLayerSet() {
    // A holder page kept alive elsewhere must not reach back into a dead node.
    for (const LayerPtr& page : pages) {
        if (auto* holder = dynamic_cast<CPropertyHolder*>(page.get()); holder && holder->GetOwner() == this)
            holder->SetOwner(nullptr);
    }
}

std::shared_ptr<IDisplayObject> CLayerSet::Clone(bool copyState) const {
    auto clone = std::make_shared<CLayerSet>(renderer);
    if (copyState) clone->CopyNodeFrom(*this);
    return clone;
}

// Both pages and both child tables are rebuilt from `source`; only the leaf page layers and the
// child nodes themselves end up shared with it, since the maps copy pointers and never clone a
// child.
void CLayerSet::CopyNodeFrom(const CLayerSet& source) {
    leaf = source.leaf;
    forePage = source.forePage;
    backPage = source.backPage;
    // Cleared first, so that the loop below can tell which slots it has already filled.
    pages = {};
    for (int slot : {forePage, backPage}) {
        // When fore and back indices are equal, the second pass finds the slot already filled, so
        // a page shared by both states stays a single object in the copy too.
        if (pages[slot]) continue;
        if (leaf) {
            pages[slot] = source.pages[slot];
            continue;
        }
        // The holder clone copies the source's holder, owner included, so it still points at
        // `source` until the next line resets it.
        auto copy = std::dynamic_pointer_cast<ILayer>(source.pages[slot]->Clone(true));
        if (auto* holder = dynamic_cast<CPropertyHolder*>(copy.get())) holder->SetOwner(this);
        // Falls back to an empty holder when the clone is not a layer, so a container never ends
        // up without a page.
        pages[slot] = copy ? copy : std::make_shared<CPropertyHolder>(this);
    }
    children = source.children;
    foreChildren = source.foreChildren;
    backChildren = source.backChildren;
    offscreenLayers = {};
    offscreenStale = 0;
    // The copy gets one new layer used by both states, like SetIntermediateRender; marking it
    // stale makes the first frame draw a picture, since the new layer has none.
    if (source.offscreenLayers[0] && renderer) {
        // Sharing the source's offscreen layers would let two groups draw into one picture.
        offscreenLayers[0] = offscreenLayers[1] = renderer->CreateLayer();
        offscreenStale = 1;
    }
    offscreenFormat = source.offscreenFormat;
    groupMask = source.groupMask;
    charset = source.charset;
    // A copy may be made during a back pass of the source; the new node must start in the fore
    // state.
    backPass = false;
}

// ---- Display and layer operations ----

void CLayerSet::ProcessInput(const CMatrix2D& parent, float parentAlpha) {
    // Input and drawing go through the fore page only; for a container its holder hook then runs
    // the children.
    Fore().ProcessInput(parent, parentAlpha);
}
void CLayerSet::Render(const CMatrix2D& parent, float parentAlpha) { Fore().Render(parent, parentAlpha); }

// Each setter goes through BothPages, so a change made before a commit stays visible after it,
// whichever page survives.
void CLayerSet::SetLeft(float v) {
    BothPages([&](ILayer& p) { p.SetLeft(v); });
}
void CLayerSet::SetTop(float v) {
    BothPages([&](ILayer& p) { p.SetTop(v); });
}
void CLayerSet::SetAlpha(float v) {
    BothPages([&](ILayer& p) { p.SetAlpha(v); });
}
void CLayerSet::SetAnchorX(float v) {
    BothPages([&](ILayer& p) { p.SetAnchorX(v); });
}
void CLayerSet::SetAnchorY(float v) {
    BothPages([&](ILayer& p) { p.SetAnchorY(v); });
}
void CLayerSet::SetXScale(float v) {
    BothPages([&](ILayer& p) { p.SetXScale(v); });
}
void CLayerSet::SetYScale(float v) {
    BothPages([&](ILayer& p) { p.SetYScale(v); });
}
void CLayerSet::SetRotate(float degrees) {
    BothPages([&](ILayer& p) { p.SetRotate(degrees); });
}
void CLayerSet::SetReverseX(bool v) {
    BothPages([&](ILayer& p) { p.SetReverseX(v); });
}
void CLayerSet::SetReverseY(bool v) {
    BothPages([&](ILayer& p) { p.SetReverseY(v); });
}
void CLayerSet::SetVisible(bool v) {
    BothPages([&](ILayer& p) { p.SetVisible(v); });
}
void CLayerSet::AddChangeFlags(uint32_t bits) {
    BothPages([&](ILayer& p) { p.AddChangeFlags(bits); });
}

void CLayerSet::ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const {
    Fore().ExtendBounds(bounds, parent, transformApplied);
}

void CLayerSet::CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                   bool transformApplied) const {
    Fore().CollectHitPolygons(polygons, parent, transformApplied);
}

void CLayerSet::ClearChangeFlags() {
    BothPages([](ILayer& p) { p.ClearChangeFlags(); });
    // A leaf has no children; the offscreen layers are only ever made for containers.
    if (leaf) return;
    for (const auto& [name, child] : GetChildren())
        child->ClearChangeFlags();
    // While the tables are unsplit the back map is the fore map, and its children were already
    // cleared.
    if (IsBackMapSplit()) {
        for (const auto& [name, child] : GetBackChildren())
            child->ClearChangeFlags();
    }
    if (offscreenLayers[0]) offscreenLayers[0]->ClearChangeFlags();
    // Both entries are one object until the back state draws its first picture or the split is
    // committed.
    if (offscreenLayers[1] && offscreenLayers[1] != offscreenLayers[0])
        offscreenLayers[1]->ClearChangeFlags();
}

SurfacePtr CLayerSet::GetSurface() const {
    // A container drawn offscreen shows the fore offscreen layer's surface, not its holder page's.
    if (!leaf && offscreenLayers[0]) return offscreenLayers[0]->GetSurface();
    return Fore().GetSurface();
}

SurfacePtr CLayerSet::GetMaskSurface() const { return leaf ? Fore().GetMaskSurface() : groupMask; }

void CLayerSet::SetSurface(const SurfacePtr& surface) {
    BothPages([&](ILayer& p) { p.SetSurface(surface); });
}

// A leaf passes the mask to its pages. A container keeps it itself, and CHANGE_SHAPE on both pages
// makes the offscreen picture redraw with the new mask.
void CLayerSet::SetMaskSurface(const SurfacePtr& mask) {
    if (leaf) {
        BothPages([&](ILayer& p) { p.SetMaskSurface(mask); });
        return;
    }
    groupMask = mask;
    AddChangeFlags(CHANGE_SHAPE);
}

void CLayerSet::SetClip(const TRect<float>& rect) {
    BothPages([&](ILayer& p) { p.SetClip(rect); });
}
void CLayerSet::SetBlendMode(int mode) {
    BothPages([&](ILayer& p) { p.SetBlendMode(mode); });
}
void CLayerSet::SetColorKey(int rgb) {
    BothPages([&](ILayer& p) { p.SetColorKey(rgb); });
}
void CLayerSet::SetNegative(bool on) {
    BothPages([&](ILayer& p) { p.SetNegative(on); });
}
void CLayerSet::SetGrayscale(bool on) {
    BothPages([&](ILayer& p) { p.SetGrayscale(on); });
}
void CLayerSet::SetColorMultiply(int rgb) {
    BothPages([&](ILayer& p) { p.SetColorMultiply(rgb); });
}
void CLayerSet::SetShader(const std::string& name) {
    BothPages([&](ILayer& p) { p.SetShader(name); });
}
void CLayerSet::SetShaderConstants(const std::vector<ShaderConstant>& constants) {
    BothPages([&](ILayer& p) { p.SetShaderConstants(constants); });
}
void CLayerSet::SetShaderTextures(const std::vector<ShaderTexture>& textures) {
    BothPages([&](ILayer& p) { p.SetShaderTextures(textures); });
}
void CLayerSet::SetMaskTransition(int vague, int step) {
    BothPages([&](ILayer& p) { p.SetMaskTransition(vague, step); });
}
void CLayerSet::SetClickableThreshold(int threshold) {
    BothPages([&](ILayer& p) { p.SetClickableThreshold(threshold); });
}
void CLayerSet::SetDraggable(bool on) {
    BothPages([&](ILayer& p) { p.SetDraggable(on); });
}
void CLayerSet::SetDragArea(const TRect<float>& rect) {
    BothPages([&](ILayer& p) { p.SetDragArea(rect); });
}
void CLayerSet::SetEventHandler(int type, const LayerEventHandler& handler) {
    BothPages([&](ILayer& p) { p.SetEventHandler(type, handler); });
}
void CLayerSet::SetEventEnabled(int type, bool on) {
    BothPages([&](ILayer& p) { p.SetEventEnabled(type, on); });
}
void CLayerSet::BeginDrag() {
    BothPages([](ILayer& p) { p.BeginDrag(); });
}

// ---- The back state ----

void CLayerSet::ProcessInputBack(const CMatrix2D& parent, float alpha) {
    // `backPass` makes CurrentChildren return the back map for this node's children. The old value
    // is put back afterwards, because these passes nest when a back pass runs inside another pass.
    const bool saved = std::exchange(backPass, true);
    // The local pointer keeps the page alive even if a handler run by the pass commits and resets
    // `pages`.
    const LayerPtr page = pages[backPage];
    page->ProcessInput(parent, alpha);
    backPass = saved;
}

void CLayerSet::RenderBack(const CMatrix2D& parent, float alpha) {
    const bool saved = std::exchange(backPass, true);
    const LayerPtr page = pages[backPage];
    page->Render(parent, alpha);
    backPass = saved;
}

void CLayerSet::ExtendBoundsBack(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const {
    const bool saved = std::exchange(backPass, true);
    pages[backPage]->ExtendBounds(bounds, parent, transformApplied);
    backPass = saved;
}

void CLayerSet::CollectHitPolygonsBack(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                       bool transformApplied) const {
    const bool saved = std::exchange(backPass, true);
    pages[backPage]->CollectHitPolygons(polygons, parent, transformApplied);
    backPass = saved;
}

LayerPtr CLayerSet::PrepareBackPage() {
    // For example, with forePage 0 and no back page, the clone goes into slot 1 and backPage
    // becomes 1. Once split, later calls return the same back page.
    if (forePage == backPage) {
        auto clone = std::dynamic_pointer_cast<ILayer>(Fore().Clone(true));
        // If the clone is not a layer, the shared page is returned, so changes to it also reach
        // the fore state.
        if (!clone) return pages[backPage];
        backPage = 1 - forePage;
        pages[backPage] = std::move(clone);
    }
    return pages[backPage];
}

void CLayerSet::SplitBackChildren() {
    // Already split: the back map is the one to change, and copying again would lose staged edits.
    if (foreChildren != backChildren) return;
    backChildren = 1 - foreChildren;
    children[backChildren] = children[foreChildren];
}

LayerSetPtr CLayerSet::FindLayer(const std::string& path) const {
    const CLayerSet* node = this;
    std::string first, rest = path;
    for (;;) {
        // Each node's own charset is used for the component that is looked up in it. The temporary
        // copy keeps the input separate from the `rest` being written.
        const bool more = SplitPath(std::string(rest), node->charset, first, rest);
        const LayerChildMap& map = node->GetBackChildren();
        const auto entry = map.find(first);
        if (entry == map.end()) return nullptr;
        // When no dot follows, `first` is the last component, and the entry found is the result.
        if (!more) return entry->second;
        if (entry->second->IsLeaf()) return nullptr;
        node = entry->second.get();
    }
}

bool CLayerSet::Reaches(const CLayerSet* node) const {
    // Iterative, with a visited set: a node may hang at several places of the tree.
    std::vector<const CLayerSet*> pending{this};
    // The seen set stops a node that is reachable by several routes from being walked more than
    // once.
    std::unordered_set<const CLayerSet*> seen{this};
    while (!pending.empty()) {
        const CLayerSet* current = pending.back();
        pending.pop_back();
        if (current == node) return true;
        // Both tables are walked, so a node that is held only in the fore state still counts.
        for (const LayerChildMap& map : current->children) {
            for (const auto& [name, child] : map) {
                if (seen.insert(child.get()).second) pending.push_back(child.get());
            }
        }
    }
    return false;
}

void CLayerSet::SetLayer(const std::string& path, const LayerSetPtr& node) {
    // For example, "a.b.c" counts 3. CountComponents stops counting at kMaxPathDepth + 1, so very
    // long paths are rejected without walking them to the end.
    if (CountComponents(path, charset) > kMaxPathDepth) return;
    if (node) {
        // The node must not end up below itself: refuse when it holds this node or one of the
        // existing nodes along the path (only those can lie in its subtree).
        const CLayerSet* current = this;
        std::string first, rest = path;
        for (;;) {
            // For example, for "a.b" with `node` being the existing child "a", the first round
            // passes, and the second round finds that `node` reaches itself, so the call is
            // refused.
            if (node->Reaches(current)) return;
            if (!SplitPath(std::string(rest), current->charset, first, rest)) break;
            const LayerChildMap& map = current->GetBackChildren();
            const auto entry = map.find(first);
            // Past a missing name or a leaf, the containers would be new and so cannot lie under
            // `node`.
            if (entry == map.end() || entry->second->IsLeaf()) break;
            current = entry->second.get();
        }
    }
    SetLayerAt(path, node);
}

void CLayerSet::SetLayerAt(const std::string& path, const LayerSetPtr& node) {
    std::string first, rest;
    if (SplitPath(path, charset, first, rest)) {
        LayerSetPtr child;
        if (const auto entry = GetBackChildren().find(first); entry != GetBackChildren().end()) {
            // Nothing can hang below a leaf.
            if (entry->second->IsLeaf()) return;
            child = entry->second;
        } else {
            // A removal along a path that does not exist creates no containers.
            if (!node) return;
            // The new container is empty because Clone(false) copies no state.
            child = std::dynamic_pointer_cast<CLayerSet>(Clone(false));
            if (!child) return;
            // The back table is split before the insert, so the fore state does not see the new
            // container until the commit.
            SplitBackChildren();
            children[backChildren].emplace(first, child);
        }
        child->SetLayerAt(rest, node);
    } else {
        SplitBackChildren();
        if (node)
            children[backChildren].insert_or_assign(first, node);
        else
            children[backChildren].erase(first);
    }
    // This node's back picture (bit 1) is marked stale, since a descendant in the back state
    // changed.
    if (offscreenLayers[0]) offscreenStale |= 2u;
}

void CLayerSet::CommitBackPage() {
    // A snapshot: a child's commit must not be able to change the map walked here.
    std::vector<LayerSetPtr> back;
    // Children are committed first, each over its own back map.
    back.reserve(GetBackChildren().size());
    for (const auto& [name, child] : GetBackChildren())
        back.push_back(child);
    for (const LayerSetPtr& child : back)
        child->CommitBackPage();
    // The old fore page and table are dropped, and after the next two lines both indices name the
    // back ones again. The next split then refills the other slot from scratch.
    if (forePage != backPage) pages[forePage].reset();
    if (foreChildren != backChildren) children[foreChildren].clear();
    forePage = backPage;
    foreChildren = backChildren;
    // The back picture becomes the fore one, and both entries are the same layer again.
    offscreenLayers[0] = offscreenLayers[1];
    // Any pending staleness now refers to the fore picture. For example, offscreenStale 2 becomes
    // 1.
    if (offscreenStale != 0) offscreenStale = 1;
}

bool CLayerSet::HasChanges(bool back) const {
    if (leaf) return false;
    for (const auto& [name, child] : back ? GetBackChildren() : GetChildren()) {
        // In the back state a child's own flags are read from its back page, because its getters
        // only read the fore page.
        const uint32_t flags = back ? child->GetBackPage()->GetChangeFlags() : child->GetChangeFlags();
        if (flags != 0 || child->HasChanges(back)) return true;
    }
    return false;
}

void CLayerSet::SetIntermediateRender(bool on) {
    if (leaf) return;
    // The layer exists only when a renderer can make one; otherwise the request is ignored.
    if (on && !offscreenLayers[0]) {
        LayerPtr layer = renderer ? renderer->CreateLayer() : nullptr;
        if (!layer) return;
        // Both states share one layer until RedrawOffscreen gives the back state its own.
        offscreenLayers[0] = offscreenLayers[1] = std::move(layer);
        // CHANGE_SHAPE on the pages makes the next RenderOffscreen draw a picture.
        AddChangeFlags(CHANGE_SHAPE);
    } else if (!on && offscreenLayers[0]) {
        offscreenLayers = {};
        AddChangeFlags(CHANGE_SHAPE);
    }
}

void CLayerSet::SetIntermediateRenderMode(int format) {
    if (format == offscreenFormat) return;
    offscreenFormat = format;
    if (!offscreenLayers[0]) return;
    // Dropping the surfaces makes RedrawOffscreen create new ones in the new format the next time
    // it draws.
    offscreenLayers[0]->SetSurface(nullptr);
    if (offscreenLayers[1] && offscreenLayers[1] != offscreenLayers[0])
        offscreenLayers[1]->SetSurface(nullptr);
    AddChangeFlags(CHANGE_SHAPE);
}

// Links in message text: the link characters with their overlays and highlight, the links that
// poll them, and the layer that opens and closes them.

#include "text/LinkableTextLayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/Tween.h"
#include "core/TweenRegistry.h"

namespace {

// Overlays larger than this on a side are not made: the spacing of a damaged style could ask
// for any size.
constexpr float kMaxOverlaySide = 4096.0f;
// The white overlay's pulse runs between alpha 0 and this value, taking kPulseMs for each way.
constexpr float kPulseAlpha = 0.5f;
constexpr uint32_t kPulseMs = 500;

// Id 0 stands for no tween, and a registered tween of another value type also gives null, so
// callers can set yoyoCount without further checks.
TTween<float>* FindFloatTween(int32_t id) {
    return id != 0 ? dynamic_cast<TTween<float>*>(FindTweenById(id)) : nullptr;
}

} // namespace

// ---- Link character ----

CLinkableTextLayer::CLinkableOneChar::CLinkableOneChar(CLinkableTextLayer& layer, uint32_t code, bool ruby)
    : COneChar(layer, code, ruby), linkKind(layer.linkKind) {
    // A character made while no link is open keeps no overlay and no handlers, so it draws and
    // reacts like a plain character.
    if (!layer.linkOpen) return;
    MakeOverlay(layer, code, ruby);
    RegisterLinkEvents();
}

// Kind 0 gets a white rectangle of the character's advance and line height, added over the glyph
// with alpha 0 until it pulses. Kind 1 gets the glyph drawn again in the link colours, shown in
// place of the plain glyph while highlighted.
void CLinkableTextLayer::CLinkableOneChar::MakeOverlay(CLinkableTextLayer& layer, uint32_t code, bool ruby) {
    const RendererPtr& renderer = layer.GetGraphicsRenderer();
    if (renderer == nullptr) return;
    const CProperty& s = layer.GetStyle();
    if (linkKind == 0) {
        // Example: size 24, spacemiddle 2, shadow 1, outline 1 and spacebottom 3 give 24 + 2 + 1 +
        // 2 + 3 = 32 pixels.
        const float h =
            ruby ? float(s.rubysize) + s.spacetop + float(s.rubyshadow) + 2.0f * float(s.rubyoutline)
                 : float(s.size) + s.spacemiddle + float(s.shadow) + 2.0f * float(s.outline) + s.spacebottom;
        const float w = std::ceil(advance);
        const float hh = std::ceil(h);
        // The comparisons are written negated so that a NaN side is refused as well as a side
        // under one pixel.
        if (!(w >= 1.0f) || !(hh >= 1.0f) || w > kMaxOverlaySide || hh > kMaxOverlaySide) return;
        SurfacePtr surface = renderer->CreateSurface();
        if (surface == nullptr || surface->Create(int(w), int(hh), SURFACE_ARGB32, 0)) return;
        surface->Lock();
        // Filled opaque white: with additive blending the layer's alpha alone sets how much it
        // brightens the text.
        surface->Fill(int(0xFFFFFFFFu));
        surface->ExtendEdges();
        overlay = renderer->CreateLayer();
        if (overlay == nullptr) return;
        overlay->SetSurface(surface);
        // Moved up by the spacing above the glyph, so the rectangle covers the full height counted
        // in h.
        overlay->SetTop(ruby ? -s.spacetop : -s.spacemiddle);
        overlay->SetAlpha(0.0f);
        overlay->SetBlendMode(BLEND_ADD);
        return;
    }
    const std::shared_ptr<CFontRenderer>& fonts = layer.GetFontRenderer();
    if (fonts == nullptr) return;
    const std::vector<int32_t>& colors = layer.GetLinkColors();
    const auto color = [&colors](size_t i) { return i < colors.size() ? uint32_t(colors[i]) : 0u; };
    // Missing colour entries count as 0; StartColoredLink pads the list to three, so here this
    // covers only a list set by other means.
    const CFontRenderer::CClippedSurface clipped = fonts->RenderGlyph(code, color(0), color(1), color(2));
    if (clipped.surface == nullptr || !(clipped.rect.width > 0.0f) || !(clipped.rect.height > 0.0f)) return;
    overlay = renderer->CreateLayer();
    if (overlay == nullptr) return;
    overlay->SetSurface(clipped.surface);
    overlay->SetClip(clipped.rect);
    overlay->SetBlendMode(s.layermode);
}

// The overlay and the highlight state are not copied, so a copy draws no link overlay and runs no
// pulse of the original.
CLinkableTextLayer::CLinkableOneChar::CLinkableOneChar(const CLinkableOneChar& source)
    : COneChar(source), clicked(source.clicked), hovered(source.hovered), linkKind(source.linkKind) {}

CLinkableTextLayer::CLinkableOneChar::~CLinkableOneChar() {
    StopHighlightTween();
    // The overlay's handlers point at this character; someone else may still hold the overlay.
    if (overlay != nullptr)
        for (int type : {ILayer::CLICK, ILayer::ROLLOVER, ILayer::ROLLOUT})
            overlay->SetEventHandler(type, nullptr);
}

// Without state a blank character is made; with state it gets CloneChar's copy, whose glyph layer
// is its own.
std::shared_ptr<IDisplayObject> CLinkableTextLayer::CLinkableOneChar::Clone(bool copyState) const {
    if (!copyState) return std::make_shared<CLinkableOneChar>();
    return std::shared_ptr<IDisplayObject>(CloneChar());
}

std::unique_ptr<CTextLayer::COneChar> CLinkableTextLayer::CLinkableOneChar::CloneChar() const {
    std::unique_ptr<CLinkableOneChar> copy(new CLinkableOneChar(*this));
    // The glyph layer is cloned rather than shared, so changes to the copy's layer do not reach
    // the original.
    if (glyphLayer != nullptr) copy->glyphLayer = std::dynamic_pointer_cast<ILayer>(glyphLayer->Clone(true));
    return copy;
}

uint32_t CLinkableTextLayer::CLinkableOneChar::GetChangeFlags() const {
    const uint32_t flags = COneChar::GetChangeFlags();
    return overlay != nullptr ? flags | overlay->GetChangeFlags() : flags;
}

void CLinkableTextLayer::CLinkableOneChar::ClearChangeFlags() {
    COneChar::ClearChangeFlags();
    if (overlay != nullptr) overlay->ClearChangeFlags();
}

void CLinkableTextLayer::CLinkableOneChar::HandleInput(const CMatrix2D& world, float alphaNow, uint32_t) {
    if (glyphLayer != nullptr) glyphLayer->ProcessInput(world, alphaNow);
    if (overlay != nullptr) overlay->ProcessInput(world, alphaNow);
}

void CLinkableTextLayer::CLinkableOneChar::Draw(const CMatrix2D& world, float alphaNow, uint32_t) {
    // A highlighted coloured link draws its overlay in place of its glyph; a white link draws the
    // overlay over the glyph at all times, at alpha 0 when it is not pulsing.
    const bool swapped = linkKind == 1 && highlight != 0;
    if (glyphLayer != nullptr && !swapped) glyphLayer->Render(world, alphaNow);
    if (overlay != nullptr && (linkKind == 0 || swapped)) overlay->Render(world, alphaNow);
}

void CLinkableTextLayer::CLinkableOneChar::RegisterLinkEvents() {
    if (overlay == nullptr) return;
    // The handlers capture this character; the destructor and UnregisterLinkEvents clear them
    // before it can go away.
    overlay->SetEventHandler(ILayer::CLICK, [this] { OnClick(); });
    overlay->SetEventHandler(ILayer::ROLLOVER, [this] { OnRollOver(); });
    overlay->SetEventHandler(ILayer::ROLLOUT, [this] { OnRollOut(); });
}

void CLinkableTextLayer::CLinkableOneChar::UnregisterLinkEvents() {
    clicked = false;
    hovered = false;
    // For kind 0, highlight holds a tween id; for kind 1 it is only a flag, 1 meaning the coloured
    // overlay is shown.
    if (linkKind == 0) StopHighlightTween();
    // A disabled coloured link shows its plain glyph again, as a disabled white one goes dark.
    if (linkKind == 1) highlight = 0;
    if (overlay == nullptr) return;
    if (linkKind == 0) overlay->SetAlpha(0.0f);
    for (int type : {ILayer::CLICK, ILayer::ROLLOVER, ILayer::ROLLOUT})
        overlay->SetEventHandler(type, nullptr);
}

void CLinkableTextLayer::CLinkableOneChar::StopHighlightTween() {
    if (linkKind != 0) return;
    if (ITween* tween = highlight != 0 ? FindTweenById(highlight) : nullptr) tween->Stop();
    highlight = 0;
}

void CLinkableTextLayer::CLinkableOneChar::StartHighlight() {
    if (linkKind == 0) StopHighlightTween();
    if (overlay == nullptr) return;
    if (linkKind != 0) {
        highlight = 1;
        return;
    }
    ILayer* target = overlay.get();
    pulseLast = 0.0f;
    pulseRising = true;
    // The callback records whether the value is rising, which StopHighlight uses to let the pulse
    // end at 0 rather than mid-way.
    auto tween = std::make_unique<TTween<float>>(
        [this, target](float v) {
            if (v != pulseLast) pulseRising = v > pulseLast;
            pulseLast = v;
            target->SetAlpha(v);
        },
        0.0, kPulseAlpha, kPulseMs, 0);
    // -1 makes the pulse go up and down until StopHighlight or StopHighlightTween ends it.
    tween->yoyoCount = -1;
    highlight = RegisterTween(std::move(tween));
}

// A coloured link switches back at once; a white link's pulse is allowed to finish fading instead
// of being cut off.
void CLinkableTextLayer::CLinkableOneChar::StopHighlight() {
    if (linkKind != 0) {
        highlight = 0;
        return;
    }
    // One more run when it is on its way up (it comes back down), none on the way down.
    if (TTween<float>* tween = FindFloatTween(highlight)) tween->yoyoCount = pulseRising ? 1 : 0;
}

// ---- Link ----

void CLinkableTextLayer::COneLink::Update() {
    // A detached link belongs to a cleared page or a destroyed layer and must not touch its
    // characters or handlers.
    if (detached) return;
    bool anyClicked = false;
    bool anyHovered = false;
    for (CLinkableOneChar* c : chars) {
        anyClicked = anyClicked || c->clicked;
        anyHovered = anyHovered || c->hovered;
        // Click marks are consumed on each poll so one click fires the handler once; hover marks
        // stay as the overlay's events leave them.
        c->clicked = false;
    }
    // The handler is copied first: it may clear the page (dropping this link) or open links.
    if (anyClicked) {
        // All links of the layer are disabled before the handler runs, so a page answers only one
        // click.
        owner->DisableLinks();
        hovered = false;
        if (const Handler handler = onClick) handler();
    } else if (hovered && !anyHovered) {
        for (CLinkableOneChar* c : chars)
            c->StopHighlight();
        hovered = false;
        if (const Handler handler = onRollOut) handler();
    } else if (!hovered && anyHovered) {
        for (CLinkableOneChar* c : chars)
            c->StartHighlight();
        hovered = true;
        if (const Handler handler = onRollOver) handler();
    }
}

// ---- Layer ----

CLinkableTextLayer::~CLinkableTextLayer() {
    // Links may outlive the layer in a copy taken by HandleInput; detaching them stops them from
    // reaching the destroyed layer.
    for (const LinkPtr& link : links)
        link->Detach();
}

void CLinkableTextLayer::StartLink(Handler onClick, Handler onRollOver, Handler onRollOut) {
    // Any open link is closed first, so characters from here on belong only to the new link.
    EndLink();
    linkKind = 0;
    links.push_back(
        std::make_shared<COneLink>(*this, std::move(onClick), std::move(onRollOver), std::move(onRollOut)));
    linkOpen = true;
}

void CLinkableTextLayer::StartColoredLink(Handler onClick, Handler onRollOver, Handler onRollOut,
                                          const std::vector<int32_t>& colors) {
    EndLink();
    linkKind = 1;
    linkColors = colors;
    // Short lists are padded with 0 up to the three colours RenderGlyph takes; longer lists are
    // kept as they are.
    if (linkColors.size() < 3) linkColors.resize(3, 0);
    links.push_back(
        std::make_shared<COneLink>(*this, std::move(onClick), std::move(onRollOver), std::move(onRollOut)));
    linkOpen = true;
}

void CLinkableTextLayer::EnableLinks() {
    for (const LinkPtr& link : links)
        for (CLinkableOneChar* c : link->chars)
            c->RegisterLinkEvents();
}

void CLinkableTextLayer::DisableLinks() {
    for (const LinkPtr& link : links)
        for (CLinkableOneChar* c : link->chars)
            c->UnregisterLinkEvents();
}

// After the base places the block, its characters and ruby characters are added to the open link;
// a failed placement lists nothing.
bool CLinkableTextLayer::AddBlock(BlockPtr& block) {
    COneBlock* const added = block.get();
    if (CTextLayer::AddBlock(block)) return true;
    if (!linkOpen || added == nullptr || links.empty()) return false;
    COneLink& link = *links.back();
    // A block the base placed again (at a line break, pulled down or carried) came through
    // here already; its characters are listed once.
    const auto listed = [&link](const CharPtr& c) {
        // A linear search per character: a re-placed block would otherwise list its characters
        // twice in the link.
        return std::find(link.chars.begin(), link.chars.end(), c.get()) != link.chars.end();
    };
    // Every character this layer makes is a link character.
    for (const std::vector<CharPtr>* row : {&added->baseChars, &added->rubyChars})
        for (const CharPtr& c : *row)
            if (!listed(c)) link.chars.push_back(static_cast<CLinkableOneChar*>(c.get()));
    return false;
}

void CLinkableTextLayer::Clear(const TweenList& outTweens) {
    // The page that fades out keeps no live links: no pulse goes on under the new page.
    DisableLinks();
    // Links are disabled before the base clears the page and are dropped after it, so handlers
    // never point at characters of the old page.
    CTextLayer::Clear(outTweens);
    for (const LinkPtr& link : links)
        link->Detach();
    links.clear();
    linkOpen = false;
}

CTextLayer::CharPtr CLinkableTextLayer::CreateChar(uint32_t code, bool ruby) {
    return std::make_unique<CLinkableOneChar>(*this, code, ruby);
}

void CLinkableTextLayer::UpdateLayout() {
    // An open link is closed before layout is rebuilt, so later text is not added to it.
    EndLink();
    CTextLayer::UpdateLayout();
}

void CLinkableTextLayer::HandleInput(const CMatrix2D& world, float alphaNow, uint32_t flags) {
    CTextLayer::HandleInput(world, alphaNow, flags);
    // A copy: a handler may clear the page or open links. A link the page dropped meanwhile is
    // detached and skips its turn.
    const std::vector<LinkPtr> current = links;
    // Each link polls its characters once per input pass, after the base has delivered the overlay
    // events.
    for (const LinkPtr& link : current)
        link->Update();
}

std::shared_ptr<IDisplayObject> CLinkableTextLayer::Clone(bool copyState) const {
    auto copy = std::make_shared<CLinkableTextLayer>(GetFontRenderer(), GetGraphicsRenderer());
    // Only the link kind and colours are copied here, not the links list, so a copy starts with no
    // live links.
    if (copyState) {
        CopyStateInto(*copy);
        copy->linkKind = linkKind;
        copy->linkColors = linkColors;
    }
    return copy;
}

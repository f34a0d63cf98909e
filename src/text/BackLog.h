#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Rect.h"
#include "core/StateSync.h"
#include "display/HitPolygon.h"
#include "display/Layer.h"
#include "script/ScriptBlock.h"
#include "text/FontProperty.h"
#include "text/LinkableTextLayer.h"

// The backlog: the last pages of message text, kept so the player can read them again. A page
// is not a picture but the tag blocks that typed it, the styles it started in and the extent
// its text took; it is typed again into a text layer whenever it is shown.
//
// Contract:
// - pages, font stacks and block lists always have the same length; element i of each forms
//   page i, oldest first. At most kMaxPages are kept: a new page pushes the oldest out.
// - A page is stored only when its blocks hold a "print".
// - The saved form holds the pages (box and annotation), the font stacks, the block lists and
//   the four page-tween lists; where the pages are displayed is not saved. Reading a damaged
//   archive never leaves the three page lists at different lengths.
// - The page-tween lists are saved through the process-wide serializer extensions, each tween
//   offered to them as a std::any holding a `CTextLayer::CTweenInfo*`; a tween that no
//   extension handles is written as an empty object and dropped when read.
// - The backlog has no picture of its own. It shows its pages in one of two ways:
//   scroll mode, bound into the layer tree: every page stacked below the one before, newest
//   at the bottom, scrolled by the backlog's own top, which never lets the text leave the
//   screen; only pages inside the game screen get text layers (copies of the template layer,
//   typed again), and a page that leaves it drops its layer.
//   page mode: one page at a time typed into a message layer, turned older and newer with
//   the page tweens.
// - Page mode and scroll mode never display at once: opening page mode drops the scroll
//   display, the scroll layout waits while a page is shown, and once page mode ends the next
//   input pass lays the pages out again from the bottom. A displayed range that no longer
//   fits the pages is dropped and laid out again, never read.
//
// Main thread only.
class CBackLog : public CLayer, public ISyncable, public std::enable_shared_from_this<CBackLog> {
public:
    // Plays the voice of a backlog voice link: the engine's "seplay" handler run with the block
    // as if a saved game were being restored (so nothing is recorded). May be empty.
    using VoicePlayer = std::function<void(const CScriptBlock& voice)>;
    using FontStack = std::deque<CFontProperty>;
    using BlockList = std::vector<CScriptBlock>;
    using TweenList = CTextLayer::TweenList;
    // The window pixels that show the game screen (the letterbox bars left out): what scroll
    // mode counts as visible.
    using ViewSource = std::function<TRect<float>()>;

    // 100 pages plus the one that came in when 100 were already kept.
    static constexpr size_t kMaxPages = 101;

    // Extent of a page's text: minimum and maximum corners.
    struct CBox {
        float minX = 0.0f;
        float minY = 0.0f;
        float maxX = 0.0f;
        float maxY = 0.0f;
        bool operator==(const CBox&) const = default;
    };

    // One stored page.
    class CPage : public ISyncable {
    public:
        CPage() = default;
        CPage(const CPage&) = default;
        CPage& operator=(const CPage&) = default;
        ~CPage() override = default;

        // Min x untagged and first, min y 1, max x 2, max y 3, annotation 4. The placed box,
        // the layer and the offset belong to the display and are not saved.
        void Sync(CStateSync& sync) override;

        CBox box;       // moved so that its minimum corner is (0, 0)
        CBox placedBox; // box moved down by offset, in the scroll layout
        std::string annotation;
        std::shared_ptr<CLinkableTextLayer> layer; // showing the page in scroll mode, or null
        float offset = 0.0f;                       // top of the page in the scroll layout
    };

    // `messageLayer` (may be null) is copied, state and all, as the prototype of the text
    // layers that show pages; `voicePlayer` serves the voice links of replayed pages.
    CBackLog(const std::shared_ptr<CLinkableTextLayer>& messageLayer, VoicePlayer voicePlayer);
    ~CBackLog() override = default;
    CBackLog(const CBackLog&) = delete;
    CBackLog& operator=(const CBackLog&) = delete;

    // Stores a finished page: the text extent of `messageLayer` (may be null: an empty box),
    // the page's blocks and the styles it needs. Without includeFont the font tags are left
    // out and the page replays in whatever style the showing layer has. With it, every block
    // is kept with the styles that the page's unmatched "/font" tags return to plus the one
    // it starts in, taken from the top of `startFonts`; when `startFonts` is empty the blocks
    // are kept exactly as given. Otherwise a non-empty annotation is written into every
    // "print" block as "annotation" (the page keeps it in either case).
    void AddPage(const std::shared_ptr<CLinkableTextLayer>& messageLayer, const FontStack& startFonts,
                 const BlockList& blocks, bool includeFont, const std::string& annotation);

    // Types a page into `layer` (nothing when null), starting in the last style of `fonts`.
    // With clearTop every style's top is 0, so the text starts at the layer's top. Voice
    // blocks become links that play their voice when clicked.
    void RenderPage(const FontStack& fonts, const BlockList& blocks, bool clearTop,
                    const std::shared_ptr<CLinkableTextLayer>& layer);

    // (false, false) down-in, (false, true) down-out, (true, false) up-in, (true, true) up-out.
    TweenList& GetPageTweenList(bool up, bool out);

    // A voice link was clicked: play the voice, then let the layer's links (which the click
    // turned off) take clicks again.
    void PlayVoice(const CScriptBlock& voice, const std::shared_ptr<CLinkableTextLayer>& layer);

    // Pages 7, font stacks 1, block lists 2, tweens 3 to 6 (down-in, down-out, up-in, up-out).
    // Loading: a present field replaces its list, a missing one leaves it.
    void Sync(CStateSync& sync) override;
    // Sync, then the lists are cut to pages that pair up (KeepPagesAligned).
    void Deserialize(CSerializer& archive) override;

    const std::deque<CPage>& GetPages() const { return pages; }
    const std::deque<FontStack>& GetFontStacks() const { return fontStacks; }
    const std::deque<BlockList>& GetBlockLists() const { return blockLists; }
    const std::shared_ptr<CLinkableTextLayer>& GetTemplateLayer() const { return templateLayer; }
    // A copy of `messageLayer` (state and all; null: none) becomes the prototype of the scroll
    // mode's page layers. The engine's message layers are made after the backlog.
    void SetTemplateLayer(const std::shared_ptr<CLinkableTextLayer>& messageLayer);
    // Without a source nothing counts as visible, and scroll mode shows no page.
    void SetViewSource(ViewSource source) { viewSource = std::move(source); }
    // Drops every page with its styles and blocks; what was displayed goes first.
    void ClearPages();
    // A loaded game starts from an empty backlog: no pages and no page tweens. What ties the
    // backlog to the engine (voice player, view, template layer) and its margins stay.
    void ClearContents() {
        ClearPages();
        for (TweenList* list : {&backlog_down_in, &backlog_down_out, &backlog_up_in, &backlog_up_out})
            list->clear();
    }

    // --- display (BackLogDisplay.cpp) ---
    // Scroll mode's input pass: the first pass after binding lays the pages out and scrolls to
    // the bottom; every pass keeps text layers on exactly the run of visible pages around the
    // previous one, then passes the input on to them (voice links).
    void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
    // Draws the text layers of the displayed pages.
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;
    // Scrolls: the top stays within scrollMax to 0; a text shorter than the screen (scrollMax
    // 0 or more) does not move.
    void SetTop(float value) override;
    // The page layers' changes count as the backlog's, so power saving draws them.
    uint32_t GetChangeFlags() const override;
    void ClearChangeFlags() override;
    // Binding into the layer tree: the top at 0, nothing displayed, no page mode; the next
    // input pass lays the pages out.
    void PrepareScrollMode();
    // Page mode in `layer`: the newest page typed into it with the down-in tweens. True, with
    // nothing changed, without a layer or without pages.
    [[nodiscard]] bool OpenPageMode(const std::shared_ptr<CLinkableTextLayer>& layer);
    // Page mode: one page older, else one page newer, with their page tweens. True asks to
    // leave page mode: newer on the newest page, or no page shown.
    [[nodiscard]] bool TurnPage(bool older, bool newer);
    // Ends either display: page mode's page is cleared with the up-out tweens; scroll mode's
    // page layers go and its top returns to 0, so the next layout starts as after binding.
    void ClearDisplayedPages();

    int32_t FirstDisplayed() const { return firstDisplayed; }
    int32_t LastDisplayed() const { return lastDisplayed; }
    float ScrollMax() const { return scrollMax; }
    const std::shared_ptr<CLinkableTextLayer>& PageModeLayer() const { return pageModeLayer; }
    void SetMargins(float topMargin, float middleMargin, float bottomMargin) {
        marginTop = topMargin;
        marginMiddle = middleMargin;
        marginBottom = bottomMargin;
    }
    float MarginTop() const { return marginTop; }
    float MarginMiddle() const { return marginMiddle; }
    float MarginBottom() const { return marginBottom; }

protected:
    // Trims the three page lists to a common length (the shortest) and to kMaxPages.
    void KeepPagesAligned();
    // Scroll mode: the view polygon in the backlog's coordinates.
    HitPolygon ViewPolygon(const CMatrix2D& world) const;
    bool IsVisible(size_t page, const HitPolygon& view) const;
    // A fresh copy of the template, the page typed into it from its top, placed at its offset.
    void ShowPage(size_t page);
    void ReleasePage(int32_t page);
    // Releases the page layers of the scroll display and empties its range.
    void DropScrollDisplay();
    bool IsDisplayedRangeValid() const;

    VoicePlayer voicePlayer;
    ViewSource viewSource;
    std::shared_ptr<CLinkableTextLayer> templateLayer;
    std::deque<CPage> pages;
    std::deque<FontStack> fontStacks;
    std::deque<BlockList> blockLists;
    // Scroll layout and display state.
    float marginTop = 0.0f;
    float marginMiddle = 0.0f;
    float marginBottom = 0.0f;
    int32_t firstDisplayed = -1;
    int32_t lastDisplayed = -1;
    float scrollMax = 0.0f;
    std::shared_ptr<CLinkableTextLayer> pageModeLayer;
    TweenList backlog_down_in;
    TweenList backlog_down_out;
    TweenList backlog_up_in;
    TweenList backlog_up_out;
};

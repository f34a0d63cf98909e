#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "text/TextLayer.h"

// A text layer whose text may hold links: stretches that light up while the pointer is over
// any of their characters and call a handler when clicked. Characters added between StartLink
// and EndLink (or the next layout) belong to the open link; each carries an overlay layer that
// receives the pointer events and shows the highlight.
class CLinkableTextLayer : public CTextLayer {
public:
    using Handler = std::function<void()>;

    // A character that may belong to a link. Kind 0 pulses a white overlay over its row; kind 1
    // swaps its glyph for one in the link's colours while highlighted.
    class CLinkableOneChar : public COneChar {
    public:
        CLinkableOneChar() = default;
        CLinkableOneChar(CLinkableTextLayer& layer, uint32_t code, bool ruby);
        ~CLinkableOneChar() override;

        std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
        // A copy without overlay or highlight: it is plain text until it joins a link anew.
        std::unique_ptr<COneChar> CloneChar() const override;
        uint32_t GetChangeFlags() const override;
        void ClearChangeFlags() override;
        void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
        void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

        virtual void RegisterLinkEvents();
        virtual void UnregisterLinkEvents();
        virtual void StartHighlight();
        // Lets the pulse run down to alpha 0 (at most one more run) instead of cutting it off.
        virtual void StopHighlight();
        virtual void OnClick() { clicked = true; }
        virtual void OnRollOver() { hovered = true; }
        virtual void OnRollOut() { hovered = false; }

        bool clicked = false;
        bool hovered = false;
        int32_t linkKind = 0;
        LayerPtr overlay;
        int32_t highlight = 0; // kind 0: the pulse tween's id (0: none); kind 1: 1 while highlighted

    protected:
        CLinkableOneChar(const CLinkableOneChar& source);
        CLinkableOneChar& operator=(const CLinkableOneChar&) = delete;

    private:
        void StopHighlightTween();
        void MakeOverlay(CLinkableTextLayer& layer, uint32_t code, bool ruby);
        // Direction of the pulse's current run, seen through its setter.
        float pulseLast = 0.0f;
        bool pulseRising = true;
    };

    // One link: its characters (owned by the blocks) and handlers, polled once per input pass.
    class COneLink {
    public:
        COneLink(CLinkableTextLayer& owner, Handler onClick, Handler onRollOver, Handler onRollOut)
            : owner(&owner), onClick(std::move(onClick)), onRollOver(std::move(onRollOver)),
              onRollOut(std::move(onRollOut)) {}
        virtual ~COneLink() = default;
        COneLink(const COneLink&) = delete;
        COneLink& operator=(const COneLink&) = delete;

        // Reads what the characters received this pass and calls at most one handler.
        virtual void Update();
        // The layer dropped the link (its page was cleared): its characters may be gone.
        void Detach() {
            detached = true;
            chars.clear();
        }
        bool IsDetached() const { return detached; }

        std::vector<CLinkableOneChar*> chars;
        CLinkableTextLayer* owner;
        Handler onClick;
        Handler onRollOver;
        Handler onRollOut;
        bool hovered = false;

    private:
        bool detached = false;
    };
    using LinkPtr = std::shared_ptr<COneLink>;

    CLinkableTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, RendererPtr graphicsRenderer)
        : CTextLayer(std::move(fontRenderer), std::move(graphicsRenderer)) {}
    ~CLinkableTextLayer() override;

    // An open link is ended first.
    virtual void StartLink(Handler onClick, Handler onRollOver, Handler onRollOut);
    // Colours: text, shadow and outline (0xRRGGBB); missing ones are 0.
    virtual void StartColoredLink(Handler onClick, Handler onRollOver, Handler onRollOut,
                                  const std::vector<int32_t>& colors);
    virtual void EndLink() { linkOpen = false; }
    virtual void EnableLinks();
    virtual void DisableLinks();

    [[nodiscard]] bool AddBlock(BlockPtr& block) override;
    // The links go with the page, even when there was no text to clear.
    void Clear(const TweenList& outTweens) override;
    CharPtr CreateChar(uint32_t code, bool ruby) override;
    // Ends an open link: text added after a layout is plain.
    void UpdateLayout() override;
    void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
    // The copy has the text but no links.
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;

    const std::vector<LinkPtr>& GetLinks() const { return links; }
    bool IsLinkOpen() const { return linkOpen; }
    int32_t GetLinkKind() const { return linkKind; }
    const std::vector<int32_t>& GetLinkColors() const { return linkColors; }

protected:
    int32_t linkKind = 0;
    std::vector<int32_t> linkColors;
    std::vector<LinkPtr> links;
    bool linkOpen = false;
};

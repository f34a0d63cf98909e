#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/CharsetKind.h"
#include "core/Serializer.h"
#include "display/Layer.h"
#include "media/GraphicsRenderer.h"
#include "text/FontProperty.h"
#include "text/FontRenderer.h"

// The message window's text: a layer with no picture of its own that owns a tree of display
// objects built from the text added to it. Lines hold blocks (the units that are never broken),
// blocks hold their body and ruby characters, and each character shows one glyph of the atlas
// through a small layer that the graphics renderer makes.
//
// Text is bytes in the layer's charset; every step through it goes by whole characters.
// Units and line breaks are in LineBreaking.cpp, blocks and characters in TextBlocks.cpp, line
// placement in TextLayerLayout.cpp and the draw and input passes in TextLayerDraw.cpp.
class CTextLayer : public CLayer {
public:
    using CProperty = CTextProperty;

    // One text tween of a list that the window plays when text comes in or goes out. Saved with
    // the game and the backlog, field by field under fixed ids.
    struct CTweenInfo : public ISerializable {
        CTweenInfo() = default;
        CTweenInfo(int32_t param, bool entire, int32_t ease, float diff, int32_t time, int32_t delay,
                   bool randomdelay, int32_t yoyo, bool out)
            : param(param), entire(entire), ease(ease), diff(diff), time(time), delay(delay),
              randomdelay(randomdelay), yoyo(yoyo), out(out) {}
        CTweenInfo(const CTweenInfo&) = default;
        CTweenInfo& operator=(const CTweenInfo&) = default;

        // Writes the format marker 1 and the fields; reading also takes records written before
        // the marker, whose difference was an integer (alpha 0-255, scales in 16.16).
        void Serialize(CSerializer& archive) override;
        void Deserialize(CSerializer& archive) override;
        bool operator==(const CTweenInfo& o) const {
            return param == o.param && entire == o.entire && ease == o.ease && diff == o.diff &&
                   time == o.time && delay == o.delay && randomdelay == o.randomdelay && yoyo == o.yoyo &&
                   out == o.out;
        }

        int32_t param = 6;   // 0 left, 1 top, 2 alpha, 3 x scale, 4 y scale, 5 rotation; else none
        bool entire = false; // whole blocks about the whole-text pivot instead of characters
        int32_t ease = 0;    // easing curve number
        float diff = 0.0f;   // offset from the laid-out value
        int32_t time = 0;    // ms
        int32_t delay = 0;   // ms per step of the reveal order
        bool randomdelay = false;
        int32_t yoyo = 0; // back-and-forth runs (-1 endless)
        bool out = false; // false: from laid-out + diff to laid-out; true: from current to current + diff
    };
    using TweenList = std::vector<CTweenInfo>;
    using TweenIdSet = std::unordered_set<int32_t>;
    // Start steps of the characters (and blocks) of a tween list, taken from the front.
    using OrderList = std::deque<int32_t>;
    using RubyOrderList = std::deque<float>;
    using CharSet = std::unordered_set<std::string>;
    using IndentPairs = std::unordered_map<std::string, std::string>;

    // Block marks (kinsoku and indents).
    enum : uint32_t {
        MARK_HEAD = 1,         // may not begin a line
        MARK_FOOT = 2,         // may not end a line
        MARK_INDENT_OPEN = 4,  // opens an indent
        MARK_INDENT_CLOSE = 8, // closes the innermost open indent
    };

    // Results of AddWord and AddText besides the character count.
    static constexpr int32_t kUnitTooWide = -1;
    static constexpr int32_t kPageFull = -2;
    // AddText cuts runs of joined characters into units of at most this many bytes.
    static constexpr size_t kMaxUnitBytes = 1023;

    // A line of text: its blocks side by side, standing on the line's bottom edge.
    class COneLine : public CDisplayObject {
    public:
        // An unbreakable unit: body characters with the ruby row above them.
        class COneBlock : public CDisplayObject {
        public:
            // One character: a glyph layer whose anchor is the glyph's centre, so the per-character
            // scale and rotation act about it.
            class COneChar : public CDisplayObject {
            public:
                COneChar() = default;
                // A character of `code` in the layer's current style and glyph renderer state.
                COneChar(CTextLayer& layer, uint32_t code, bool ruby);
                ~COneChar() override = default;

                std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
                // A copy with its own glyph layer.
                virtual std::unique_ptr<COneChar> CloneChar() const;
                float GetWidth() const override { return advance; }
                uint32_t GetChangeFlags() const override;
                void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                                  bool transformApplied) const override;
                void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                        bool transformApplied) const override;
                void ClearChangeFlags() override;
                void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
                void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

                // Puts the display values back to the laid-out ones.
                virtual void ApplyLayout();

                int32_t index = 0; // order of creation since the page began
                float x = 0.0f;    // place in the block
                float y = 0.0f;
                LayerPtr glyphLayer;  // empty when the glyph has no image
                float advance = 0.0f; // glyph width plus kerning; 0 without a glyph layer
                // The per-character values of the style; tweens start from and return to them.
                float charAlpha = 1.0f;
                float charXScale = 1.0f;
                float charYScale = 1.0f;
                float charRotate = 0.0f;

            protected:
                COneChar(const COneChar&) = default;
                COneChar& operator=(const COneChar&) = default;
            };
            using CharPtr = std::unique_ptr<COneChar>;

            COneBlock() = default;
            // Measures `text` with its `ruby` in the layer's current style: characters, marks,
            // the ruby spread over the body (or the body over a wider ruby), width and height.
            COneBlock(CTextLayer& layer, std::string_view text, std::string_view ruby);
            ~COneBlock() override = default;

            std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
            virtual std::unique_ptr<COneBlock> CloneBlock() const;
            float GetWidth() const override { return width; }
            float GetHeight() const override { return height; }
            uint32_t GetChangeFlags() const override;
            void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                              bool transformApplied) const override;
            void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                    bool transformApplied) const override;
            void ClearChangeFlags() override;
            void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
            void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

            // Puts the block at (x, y) with its whole-text values, and its characters at theirs.
            virtual void ApplyLayout();
            // With a glyph: at (0, height) when atLineStart, else at (width, 0); none detaches.
            virtual void AttachGlyph(const std::shared_ptr<IDisplayObject>& newGlyph, bool atLineStart);
            // Index of the first body character; 0 without one.
            virtual int32_t GetFirstCharIndex() const;
            // 0 without body characters, else the index of the last ruby character, or of the
            // last body character when there is no ruby.
            virtual int32_t GetLastCharIndex() const;
            // Starts `record` on the characters (or, for a whole-block record, on the block),
            // each after `record.delay` times its entry taken from the front of the lists.
            virtual void StartTweens(const CTweenInfo& record, OrderList& order, RubyOrderList& rubyOrder,
                                     TweenIdSet& ids);
            // The index that decides whether a tween list reaches the block: its first body
            // character's, else its first ruby character's (a ruby without body text), else 0.
            int32_t GetTweenIndex() const;
            // Neither body nor ruby characters (an indent block, an empty block).
            bool IsEmpty() const { return baseChars.empty() && rubyChars.empty(); }

            float width = 0.0f;
            float height = 0.0f;
            float x = 0.0f; // place in the line
            float y = 0.0f; // from the line's top: the line's height minus the block's
            uint32_t marks = 0;
            std::vector<CharPtr> baseChars;
            std::vector<CharPtr> rubyChars;
            // The whole-text values of the style when the block was made.
            float entireAlpha = 1.0f;
            float entireXScale = 1.0f;
            float entireYScale = 1.0f;
            float entireRotate = 0.0f;
            std::shared_ptr<IDisplayObject> glyph; // the click-wait glyph, or empty

        protected:
            // Copies the display state and the fields; the characters and the glyph are cloned.
            void CopyFrom(const COneBlock& source);
        };
        using BlockPtr = std::unique_ptr<COneBlock>;

        COneLine() = default;
        ~COneLine() override = default;

        std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
        virtual std::unique_ptr<COneLine> CloneLine() const;
        uint32_t GetChangeFlags() const override;
        void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent,
                          bool transformApplied) const override;
        void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                                bool transformApplied) const override;
        void ClearChangeFlags() override;
        void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
        void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

        // The line turns and scales about the text area's top-left corner; each block about the
        // whole-text pivot; then every block takes its laid-out place and values.
        virtual void UpdateBlockPositions(const CProperty& style);
        virtual void AppendBlock(BlockPtr block);
        // Removes and returns the last block (empty when there is none).
        virtual BlockPtr PopBlock();
        // Places the blocks by the style's alignment and stands them on the line's bottom edge.
        virtual void Align(const CProperty& style);
        // StartTweens of every block whose tween index is at least `start`, in order.
        virtual void StartTweens(int32_t start, const CTweenInfo& record, OrderList& order,
                                 RubyOrderList& rubyOrder, TweenIdSet& ids);
        // No block, or one block without characters (an indent block).
        bool IsBlank() const { return blocks.empty() || (blocks.size() == 1 && blocks.front()->IsEmpty()); }

        float width = 0.0f;    // sum of the blocks' widths
        float height = 0.0f;   // tallest block
        int32_t charCount = 0; // body characters
        std::vector<BlockPtr> blocks;
    };
    using COneBlock = COneLine::COneBlock;
    using COneChar = COneBlock::COneChar;
    using LinePtr = std::unique_ptr<COneLine>;
    using BlockPtr = COneLine::BlockPtr;
    using CharPtr = COneBlock::CharPtr;

    // Full line height and the body row's offset in a line, for a style.
    static float LineHeight(const CProperty& style);
    static float BodyRowOffset(const CProperty& style);

    CTextLayer(std::shared_ptr<CFontRenderer> fontRenderer, RendererPtr graphicsRenderer);
    ~CTextLayer() override;
    CTextLayer(const CTextLayer&) = delete;
    CTextLayer& operator=(const CTextLayer&) = delete;

    // IDisplayObject. A copy lays itself out afresh before it is drawn, so characters caught in
    // the middle of a tween show their laid-out values; the old page still fading out is not
    // copied (its tweens are not either).
    std::shared_ptr<IDisplayObject> Clone(bool copyState) const override;
    // The old page counts too: while it fades out the picture changes.
    uint32_t GetChangeFlags() const override;
    void ExtendBounds(TRect<float>& bounds, const CMatrix2D& parent, bool transformApplied) const override;
    void CollectHitPolygons(std::vector<HitPolygon>& polygons, const CMatrix2D& parent,
                            bool transformApplied) const override;
    void ClearChangeFlags() override;
    void HandleInput(const CMatrix2D& world, float alpha, uint32_t flags) override;
    void Draw(const CMatrix2D& world, float alpha, uint32_t flags) override;

    // Largest line width among lines 0 to the current one.
    virtual float GetMaxLineWidth() const;
    // The current line's top, plus its height when it holds a body character.
    virtual float GetTextHeight() const;
    virtual float GetLastLineWidth() const;
    virtual CharsetKind GetCharset() const { return charset; }
    // The layer's, the glyph renderer's and its fonts' charset; the kinsoku sets return to the
    // built-in ones of the new charset.
    virtual void SetCharset(CharsetKind kind);
    // Each set becomes the given one, or the built-in set of the charset when it is empty.
    virtual void SetProhibitChars(const CharSet& head, const CharSet& foot);
    virtual void ResetProhibitChars() { SetProhibitChars({}, {}); }
    // Opening to closing bracket; `range` is the most body characters a line may hold before
    // an opening bracket that still opens an indent (0: no limit); `nest` lets indents nest.
    virtual void SetIndent(const IndentPairs& pairs, int32_t range, bool nest);
    // Characters that join into one unit.
    virtual void SetWordParts(const CharSet& parts) { wordParts = parts; }

    // Places a block on the current line, breaking lines, hanging, pulling down and carrying by
    // the kinsoku rules. False: the layer owns the block (`block` is empty afterwards). True: it
    // does not fit below the text area and stays in `block` for the caller to drop. Blocks the
    // layer places again itself (pulled down or carried) pass through here again; they are never
    // lost: one that no longer fits goes back where it was.
    [[nodiscard]] virtual bool AddBlock(BlockPtr& block);
    // Cuts the text into units and adds each with AddWord. The character count after the whole
    // text, or kUnitTooWide / kPageFull from the unit that failed, with *rest (when given) at the
    // first byte of that unit. The text ends at its end or at a zero byte.
    virtual int32_t AddText(std::string_view text, const char** rest);
    virtual int32_t AddTextNoRest(std::string_view text) { return AddText(text, nullptr); }
    // Adds one unbreakable unit with its ruby. The character count afterwards, or kUnitTooWide
    // (wider than the text area) or kPageFull (no room below) with nothing of the unit added.
    // A text that begins with a line feed only breaks the line.
    virtual int32_t AddWord(std::string_view text, std::string_view ruby);
    // Finishes the current line and starts the next; with omitBlank, nothing on a blank line.
    virtual void NewLine(bool omitBlank);
    // Places the click-wait glyph after the last character, or at the start of the next line's
    // place when it does not fit; none removes it.
    virtual void AttachGlyph(const std::shared_ptr<IDisplayObject>& glyph);
    // Empties the page. With out-tweens the old page stays drawn beneath the new one while they
    // play, until the next clear. Nothing happens on a layer that holds nothing.
    virtual void Clear(const TweenList& outTweens);
    virtual void ClearNow() { Clear({}); }

    // Text tweens. StartSceneTweens starts the list on the text from the reveal position on
    // (from the page's start unless `keep`) and moves the reveal position to the end.
    virtual void StartSceneTweens(const TweenList& list, bool keep);
    // Every scene tween still registered jumps to its end; the set is forgotten.
    virtual void FinishSceneTweens();
    // FinishSceneTweens, and the next layout puts every value back.
    virtual void ResetSceneTweens();
    virtual bool AreSceneTweensDone() const;
    // The out-tweens of the last Clear.
    virtual bool AreCharTweensDone() const;

    virtual LinePtr CreateLine();
    virtual BlockPtr CreateBlock(std::string_view text, std::string_view ruby);
    virtual CharPtr CreateChar(uint32_t code, bool ruby);
    // Places the lines in the text area, the whole-text pivot and every block; only after a change.
    virtual void UpdateLayout();

    // State read by the tags, the backlog and the tests.
    CProperty& GetStyle() { return style; }
    const CProperty& GetStyle() const { return style; }
    const std::shared_ptr<CFontRenderer>& GetFontRenderer() const { return fontRenderer; }
    const RendererPtr& GetGraphicsRenderer() const { return graphicsRenderer; }
    const std::vector<LinePtr>& GetLines() const { return lines; }
    const std::vector<LinePtr>& GetOldLines() const { return oldLines; }
    int32_t GetCurrentLineIndex() const { return currentLine; }
    float GetLineTop() const { return lineTop; }
    int32_t GetCharCount() const { return charCount; }
    int32_t GetTweenStart() const { return tweenStart; }
    bool IsLayoutValid() const { return layoutValid; }
    const CharSet& GetHeadChars() const { return headChars; }
    const CharSet& GetFootChars() const { return footChars; }
    const std::deque<float>& GetIndentPositions() const { return indentPositions; }

protected:
    // Starts every record of `list` on the blocks whose tween index is at least `start`,
    // putting the tween ids into `ids`. The lists of start steps are made (and shuffled) once
    // and dealt to every record alike, so a character's tweens of one list start together.
    virtual void StartTweenList(const TweenList& list, int32_t start, TweenIdSet& ids);
    // The start steps of a tween list: one per body character of the blocks from `start` on,
    // the ruby spread over the steps of its body text, and per block of the page the number of
    // body characters before it.
    virtual void CollectCharOrder(int32_t start, OrderList& order, RubyOrderList& rubyOrder,
                                  OrderList& blockOrder) const;
    // Copies the layer's state into a new layer of the same class (Clone).
    void CopyStateInto(CTextLayer& copy) const;
    // Selects face and size in the glyph renderer unless they are set already, then the
    // decoration. False when the font could not be set: the row gets no characters.
    [[nodiscard]] bool SelectFont(const std::string& face, uint32_t size, uint32_t shadow, uint32_t outline);
    // The marks of a new block of `text`.
    uint32_t MarksOf(std::string_view text) const;
    // Aligns the current line and starts the next one below it.
    void StartNextLine();
    // A head-prohibited block at the start of a line after an automatic break takes the last
    // block of the line before along.
    bool PullDown(BlockPtr& block);
    // Breaks the line before a block that does not fit, carrying foot-prohibited blocks along.
    bool BreakBefore(BlockPtr& block);
    // An empty block `width` wide that holds a continuation line's indent.
    BlockPtr CreateIndentBlock(float width);

    std::shared_ptr<CFontRenderer> fontRenderer;
    // Makes the glyph layers. (The image layer's own renderer stays empty: the text layer is
    // never drawn as a picture.)
    RendererPtr graphicsRenderer;
    CProperty style;
    CharsetKind charset;
    CharSet headChars;
    CharSet footChars;
    IndentPairs indentPairs;
    int32_t indentRange = 0;
    bool indentNest = false;
    CharSet wordParts;
    bool layoutValid = false;
    bool afterLineBreak = false;
    bool pulledBack = false;
    std::deque<std::string> indentCloseStack;
    std::deque<float> indentPositions;
    int32_t currentLine = 0;
    float lineTop = 0.0f;
    int32_t charCount = 0;
    int32_t tweenStart = 0;
    std::vector<LinePtr> lines;
    std::vector<LinePtr> oldLines;
    TweenIdSet sceneTweenIds;
    TweenIdSet clearTweenIds;
};

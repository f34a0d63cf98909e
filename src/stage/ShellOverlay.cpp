/*
 * Paints the engine's dialog and text field in software into ARGB pictures and hands each to the
 * stage as a layer of its own. Update compares each object's version (and, for the field, its
 * address) with the last one painted, repaints only on a change and resets the stage's layer once
 * the object closes. CCanvas does all the drawing in the owner's coordinates, clipped to the
 * picture. Fonts pairs a main face with a fallback, and Measure and CCanvas::Text advance the same
 * way, so measured widths match drawn positions. The dialog faces load once on first use; the
 * field face reloads whenever the field's height changes.
 */
#include "stage/ShellOverlay.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/LittleEndian.h"

#include "media/Surface.h"
#include "shell/Dialog.h"
#include "shell/TextField.h"
#include "stage/Stage.h"
#include "text/FontProperty.h"
#include "text/SystemFont.h"

namespace {

// Also the advance for a character no face draws, half of this: with a size of 20 such a character
// takes 10 pixels.
constexpr int kDialogFontSize = CDialog::kLineHeight;
// Colours as 0xAARRGGBB.
constexpr uint32_t kFrameColour = 0xFF404040;
constexpr uint32_t kCaptionColour = 0xFF2B579A;
constexpr uint32_t kNoticeColour = 0xFFB00020;
constexpr uint32_t kFaceColour = 0xFFF0F0F0;
constexpr uint32_t kBoxColour = 0xFFFFFFFF;
constexpr uint32_t kBoxEdgeColour = 0xFF7A7A7A;
constexpr uint32_t kFocusColour = 0xFF0078D7;
constexpr uint32_t kButtonColour = 0xFFE1E1E1;
constexpr uint32_t kButtonEdgeColour = 0xFFADADAD;
constexpr uint32_t kPressedColour = 0xFFCCE4F7;
constexpr uint32_t kTextColour = 0xFF000000;
constexpr uint32_t kTitleColour = 0xFFFFFFFF;

// A face and the engine's Japanese face behind it, for the characters the first cannot draw
// (an installed "Tahoma" has no kana).
struct Fonts {
    CFont* main = nullptr;
    CFont* fallback = nullptr;

    // True when neither can draw the character.
    bool Glyph(uint32_t code, CFont::CGlyph& glyph) const {
        // The fallback is asked only when there is no main face or the main face fails, and it
        // writes into the same glyph. With neither face the character counts as not drawn.
        if (main && !main->GetGlyph(code, glyph)) return false;
        return !fallback || fallback->GetGlyph(code, glyph);
    }
    const CFont* Any() const { return main ? main : fallback; }
    // Calls f with the glyph of each UTF-8 character of `text`, or with null for one that
    // neither face draws; stops at a broken byte sequence.
    template <class F> void ForEachGlyph(std::string_view text, F&& f) const {
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            size_t length = 0;
            const uint32_t code = ReadFontCharCode(p, end, UTF_8, &length);
            // A zero length means the bytes at p form no character, so the rest of the text is
            // skipped.
            if (length == 0) break;
            p += length;
            CFont::CGlyph glyph;
            f(Glyph(code, glyph) ? nullptr : &glyph);
        }
    }
};

// A picture being painted, with rectangles in the coordinates of its owner shifted by `origin`.
class CCanvas {
public:
    // The size is read once here, so the canvas must not outlive a change to the surface's size.
    CCanvas(ISurface& surface, int originX, int originY)
        : surface(surface), originX(originX), originY(originY), width(surface.GetWidth()),
          height(surface.GetHeight()) {}

    void Fill(const WindowRect& rect, uint32_t colour) {
        // Rectangles are clipped to the picture's extent in owner coordinates, then shifted by the
        // origin. With origin (100,50) and a 30x20 picture, {90,40,120,60} becomes {100,50,120,60}
        // and fills rows 0 to 9, columns 0 to 19.
        const WindowRect r = Clip(rect, WindowRect{originX, originY, originX + width, originY + height});
        for (int y = r.top; y < r.bottom; ++y) {
            uint8_t* row = surface.GetRow(y - originY);
            for (int x = r.left; x < r.right; ++x)
                Put(row + (x - originX) * 4, colour);
        }
    }
    // All four strips lie inside r and overlap at the corners, so the frame adds nothing outside
    // r.
    void Edge(const WindowRect& r, uint32_t colour, int thickness) {
        Fill({r.left, r.top, r.right, r.top + thickness}, colour);
        Fill({r.left, r.bottom - thickness, r.right, r.bottom}, colour);
        Fill({r.left, r.top, r.left + thickness, r.bottom}, colour);
        Fill({r.right - thickness, r.top, r.right, r.bottom}, colour);
    }
    // Text with its cell's top at `top`, clipped to `clip`; returns the x after it.
    int Text(const Fonts& fonts, int x, int top, std::string_view text, uint32_t colour,
             const WindowRect& clip, bool underline) {
        const int start = x;
        const WindowRect area = Clip(clip, WindowRect{originX, originY, originX + width, originY + height});
        // A missing character draws nothing but still advances by the same half size that Measure
        // uses.
        fonts.ForEachGlyph(text, [&](const CFont::CGlyph* glyph) {
            if (glyph == nullptr) {
                x += kDialogFontSize / 2;
                return;
            }
            DrawGlyph(*glyph, x, top, colour, area);
            x += glyph->cellWidth;
        });
        // Only text that advanced gets a line, from its start to the x after it.
        if (underline && x > start) {
            // The font's own line where it has one, kept inside the clip so a tight box shows it.
            const CFont* font = fonts.Any();
            const int size = font ? font->GetSize() : kDialogFontSize;
            const int thickness =
                std::max(1, font && font->GetUnderlineSize() > 0 ? font->GetUnderlineSize() : size / 16);
            // Without font metrics the line sits two pixels above the cell's bottom, with a size
            // of 20 at top + 18.
            int y =
                top + (font && font->GetUnderlinePosition() > 0 ? font->GetUnderlinePosition() : size - 2);
            // The line is raised until it ends above both the cell and the clip. With top 10, size
            // 20, thickness 1 and area.bottom 25, y goes from 28 to 24.
            y = std::min(y, std::min(top + size, area.bottom) - thickness);
            Fill(Clip(WindowRect{start, y, x, y + thickness}, area), colour);
        }
        return x;
    }

private:
    // Rectangles that do not overlap give left >= right or top >= bottom, and Fill's loops then
    // draw nothing.
    static WindowRect Clip(const WindowRect& a, const WindowRect& b) {
        return WindowRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                          std::min(a.bottom, b.bottom)};
    }
    // Little-endian storage puts 0xAARRGGBB in memory as B, G, R, A, the byte order Blend indexes.
    static void Put(uint8_t* p, uint32_t colour) { WriteLe32(p, colour); }
    // Each colour channel moves toward the source in proportion to cover out of 255, and the pixel
    // becomes opaque. With a target of 0, a source of 255 and cover 128, the result is 128.
    static void Blend(uint8_t* p, uint32_t colour, int cover) {
        for (int channel = 0; channel < 3; ++channel) {
            const int src = int((colour >> (8 * channel)) & 0xFF);
            p[channel] = uint8_t(p[channel] + (src - p[channel]) * cover / 255);
        }
        p[3] = 255;
    }
    void DrawGlyph(const CFont::CGlyph& glyph, int x, int top, uint32_t colour, const WindowRect& area) {
        // A glyph without a bitmap (a space) still advances in Text by its cell width.
        if (!glyph.pixels || glyph.bytesPerPixel == 0) return;
        for (int gy = 0; gy < glyph.bitmapHeight; ++gy) {
            const int y = top + glyph.top + gy;
            if (y < area.top || y >= area.bottom) continue;
            const uint8_t* source = glyph.pixels + gy * glyph.pitch;
            uint8_t* row = surface.GetRow(y - originY);
            for (int gx = 0; gx < glyph.bitmapWidth; ++gx) {
                const int px = x + glyph.left + gx;
                if (px < area.left || px >= area.right) continue;
                uint8_t* target = row + (px - originX) * 4;
                // One byte per pixel is a coverage mask tinted with the text colour. Otherwise
                // four bytes per pixel are read, with the fourth as cover.
                if (glyph.bytesPerPixel == 1) {
                    Blend(target, colour, source[gx]);
                } else {
                    // A colour glyph (emoji) keeps its own colours.
                    const uint8_t* s = source + gx * 4;
                    // Packs the first three bytes low to high, so Blend writes them back in the
                    // same byte order.
                    const uint32_t own = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
                    Blend(target, own, s[3]);
                }
            }
        }
    }

    ISurface& surface;
    int originX;
    int originY;
    int width;
    int height;
};

// Widths follow Text's advances exactly, so this can centre labels and place the caret.
int Measure(const Fonts& fonts, std::string_view text) {
    int width = 0;
    fonts.ForEachGlyph(
        text, [&](const CFont::CGlyph* glyph) { width += glyph ? glyph->cellWidth : kDialogFontSize / 2; });
    return width;
}

// Load reports success with false. A face that fails is retried as the default face, and null
// comes back only when both fail.
FontPtr LoadFont(const std::string& face, int size) {
    auto font = std::make_shared<CSystemFont>();
    font->SetCharset(UTF_8);
    if (!font->Load(face, 1, size, false, false, false)) return font;
    // A face the catalog cannot name: the engine's default face, which it always resolves.
    if (!font->Load(DefaultFontFace(UTF_8), 1, size, false, false, false)) return font;
    return nullptr;
}

// Whether the face draws kana rather than the box it draws for what it lacks (a Latin face
// named "Tahoma" on a machine that has one): the box is the same for every missing character.
bool DrawsKana(CFont& font) {
    // A failed lookup of あ means the face does not draw kana.
    CFont::CGlyph kana;
    if (font.GetGlyph(0x3042, kana)) return false; // あ
    const auto bytes = [](const CFont::CGlyph& g) {
        const size_t size = g.pixels ? static_cast<size_t>(g.pitch) * static_cast<size_t>(g.bitmapHeight) : 0;
        return std::vector<uint8_t>(g.pixels, g.pixels + size);
    };
    // The kana bitmap is copied before the second lookup so the two can be compared byte for byte.
    const std::vector<uint8_t> kanaBytes = bytes(kana);
    const int kanaWidth = kana.bitmapWidth;
    CFont::CGlyph missing;
    // U+10FFFD is a private-use code point. A face that reports failure for it reports what it
    // lacks, so its kana glyph is taken as real.
    if (font.GetGlyph(0x10FFFD, missing)) return true; // the face says what it lacks
    // The kana counts as drawn unless its width and bytes equal those of the missing-character
    // glyph.
    return kanaWidth != missing.bitmapWidth || kanaBytes != bytes(missing);
}

SurfacePtr NewPicture(CStage& stage, int width, int height) {
    SurfacePtr picture = stage.Renderer()->CreateSurface();
    // Sizes of zero are raised to 1x1 so that Create can succeed. Create reports failure with
    // nonzero, and then no picture is shown.
    if (!picture || picture->Create(std::max(width, 1), std::max(height, 1), SURFACE_ARGB32, 0))
        return nullptr;
    // Locked here because the canvas writes rows through GetRow.
    picture->Lock();
    return picture;
}

void ShowPicture(CStage& stage, LayerPtr& layer, const SurfacePtr& picture, int left, int top) {
    // The layer is created once and kept; each later paint only swaps in the new picture and moves
    // it.
    if (!layer) layer = stage.Renderer()->CreateLayer();
    layer->SetSurface(picture);
    layer->SetLeft(static_cast<float>(left));
    layer->SetTop(static_cast<float>(top));
}

// The input line of a box: text, composition underlined at the caret, the caret, scrolled
// so that the caret stays inside.
void PaintInputLine(CCanvas& canvas, const Fonts& font, const CLineEdit& edit, const WindowRect& box,
                    int textTop, bool caretShown) {
    const std::string_view text = edit.GetText();
    // The caret is a byte offset into the UTF-8 text, so these substrings split at the caret.
    const std::string_view before = text.substr(0, edit.GetCaret());
    const std::string_view after = text.substr(edit.GetCaret());
    const std::string_view composition = edit.GetComposition();
    const int caretX =
        Measure(font, before) + Measure(font, composition.substr(0, edit.GetCompositionCaret()));
    // Two pixels of padding on each side. With a width of 100 and caretX 130, room is 96 and
    // scroll is 34, which puts the caret at box.left + 98.
    const int room = box.Width() - 4;
    const int scroll = std::max(0, caretX - room);
    // Text is clipped one pixel inside the box so it never covers the border.
    const WindowRect inside{box.left + 1, box.top + 1, box.right - 1, box.bottom - 1};
    int x = box.left + 2 - scroll;
    x = canvas.Text(font, x, textTop, before, kTextColour, inside, false);
    const int compositionStart = x;
    // The composition is drawn at the caret, between the two halves of the text, and underlined.
    x = canvas.Text(font, x, textTop, composition, kTextColour, inside, true);
    canvas.Text(font, x, textTop, after, kTextColour, inside, false);
    if (!caretShown) return;
    const int caret = box.left + 2 - scroll + caretX;
    (void)compositionStart;
    canvas.Fill({caret, box.top + 2, caret + 1, box.bottom - 2}, kTextColour);
}

} // namespace

CShellOverlay::CShellOverlay(CStage& stage) : stage(stage) {}

void CShellOverlay::LoadDialogFonts() {
    // Set before loading, so faces that fail to load are not tried again.
    if (dialogFontsLoaded) return;
    dialogFontsLoaded = true;
    dialogFont = LoadFont("Tahoma", kDialogFontSize);
    dialogFallback = LoadFont(DefaultFontFace(UTF_8), kDialogFontSize);
    // The game's titles and messages are Japanese: a dialog face without kana gives way to the
    // Japanese face, as Windows links one to Tahoma.
    if (dialogFont && !DrawsKana(*dialogFont)) dialogFont = dialogFallback;
}

CShellOverlay::~CShellOverlay() {
    // Resetting the stage's layers stops the stage from drawing pictures this overlay painted
    // after it is gone.
    stage.dialogLayer.reset();
    stage.textFieldLayer.reset();
}

int CShellOverlay::MeasureDialogText(std::string_view utf8) {
    LoadDialogFonts();
    return Measure(Fonts{dialogFont.get(), dialogFallback.get()}, utf8);
}

CFont* CShellOverlay::FieldFont(int height) {
    // A field 300 pixels tall gets a 255-pixel face. Since fieldFontSize starts at 0, the first
    // call always loads, and a failed load stays null until the height changes.
    const int size = std::clamp(height, 1, 255);
    if (size != fieldFontSize) {
        fieldFontSize = size;
        fieldFont = LoadFont(DefaultFontFace(UTF_8), size);
    }
    return fieldFont.get();
}

void CShellOverlay::Update(const CDialog& dialog, const CTextField* field) {
    if (!dialog.IsOpen()) {
        stage.dialogLayer.reset();
        dialogDrawn = false;
    } else if (!dialogDrawn || dialog.GetVersion() != dialogVersion) {
        PaintDialog(dialog);
        dialogDrawn = true;
        dialogVersion = dialog.GetVersion();
    }
    if (!field || !field->IsCreated()) {
        stage.textFieldLayer.reset();
        drawnField = nullptr;
    } else if (field != drawnField || field->GetVersion() != fieldVersion) {
        PaintField(*field);
        drawnField = field;
        fieldVersion = field->GetVersion();
    }
}

void CShellOverlay::PaintDialog(const CDialog& dialog) {
    const CDialog::Layout& layout = dialog.GetLayout();
    const WindowRect& frame = layout.frame;
    // The picture covers only the frame, and the canvas origin is the frame's corner, so the
    // layout's rectangles are used unchanged.
    SurfacePtr picture = NewPicture(stage, frame.Width(), frame.Height());
    if (!picture) return;
    CCanvas canvas(*picture, frame.left, frame.top);
    LoadDialogFonts();
    const Fonts font{dialogFont.get(), dialogFallback.get()};
    // Painted back to front: frame, caption, client face, box, then buttons, each later fill
    // covering the earlier ones.
    canvas.Fill(frame, kFrameColour);
    // The caption turns red with a notice in place of the title while the player's text was refused.
    const bool notice = !dialog.GetNotice().empty();
    canvas.Fill(layout.caption, notice ? kNoticeColour : kCaptionColour);
    canvas.Text(font, layout.caption.left + 6, layout.caption.top + 2,
                notice ? dialog.GetNotice() : dialog.GetTitle(), kTitleColour, layout.caption, false);
    canvas.Fill(layout.client, kFaceColour);
    const WindowRect& box = layout.edit;
    const bool editFocused = dialog.GetFocus() == CDialog::Focus::EDIT;
    if (dialog.IsInputMode()) {
        canvas.Fill(box, kBoxColour);
        canvas.Edge(box, editFocused ? kFocusColour : kBoxEdgeColour, 1);
        // The text is centred vertically in the box.
        PaintInputLine(canvas, font, dialog.GetEdit(), box, box.top + (box.Height() - kDialogFontSize) / 2,
                       editFocused);
    } else {
        // Lines start at the box's corner minus the scroll offsets, one kLineHeight apart, and are
        // clipped to the box.
        int top = box.top - dialog.GetScrollY();
        for (const std::string& line : dialog.GetLines()) {
            canvas.Text(font, box.left - dialog.GetScrollX(), top, line, kTextColour, box, false);
            top += CDialog::kLineHeight;
        }
        if (editFocused) canvas.Edge(box, kFocusColour, 1);
        // Where the shown part lies in a message that does not fit: a track with a thumb as
        // long as the part shown.
        const auto thumb = [](int start, int length, int shown, int content, int scroll) {
            // The thumb's length is proportional to the part shown and never under 4 pixels. Its
            // position is proportional to the scroll within its range. With length 200, content
            // 800 and scroll 300, size is 50 and at is start + 75.
            const int size = std::max(4, length * shown / std::max(content, 1));
            const int at = start + (length - size) * scroll / std::max(content - shown, 1);
            return std::pair{at, at + size};
        };
        if (layout.horizontalScroll) {
            // Both tracks are 3-pixel strips inside the box's bottom and right edges, drawn over
            // the text.
            const WindowRect track{box.left, box.bottom - 3, box.right, box.bottom};
            canvas.Fill(track, kButtonColour);
            const auto [from, to] =
                thumb(box.left, box.Width(), box.Width(), dialog.GetContentWidth(), dialog.GetScrollX());
            canvas.Fill({from, track.top, to, track.bottom}, kBoxEdgeColour);
        }
        if (layout.verticalScroll) {
            const WindowRect track{box.right - 3, box.top, box.right, box.bottom};
            canvas.Fill(track, kButtonColour);
            const auto [from, to] =
                thumb(box.top, box.Height(), box.Height(), dialog.GetContentHeight(), dialog.GetScrollY());
            canvas.Fill({track.left, from, track.right, to}, kBoxEdgeColour);
        }
    }
    const auto button = [&](const WindowRect& rect, const char* label, CDialog::Focus focus) {
        // The pressed button is matched by address, so rect must be the layout's own member and
        // not a copy.
        const bool down = dialog.GetPressedButton() == &rect;
        canvas.Fill(rect, down ? kPressedColour : kButtonColour);
        const bool focused = dialog.GetFocus() == focus;
        // Focus draws a 2-pixel edge in the focus colour.
        canvas.Edge(rect, focused ? kFocusColour : kButtonEdgeColour, focused ? 2 : 1);
        const int width = Measure(font, label);
        canvas.Text(font, rect.left + (rect.Width() - width) / 2,
                    rect.top + (rect.Height() - kDialogFontSize) / 2, label, kTextColour, rect, false);
    };
    button(layout.ok, "OK", CDialog::Focus::OK);
    if (dialog.HasCancel()) button(layout.cancel, "Cancel", CDialog::Focus::CANCEL);
    ShowPicture(stage, stage.dialogLayer, picture, frame.left, frame.top);
}

void CShellOverlay::PaintField(const CTextField& field) {
    // Window pixels, which the stage draws without the screen scaling.
    const WindowRect box{field.GetX(), field.GetY(), field.GetX() + field.GetWidth(),
                         field.GetY() + field.GetHeight()};
    SurfacePtr picture = NewPicture(stage, box.Width(), box.Height());
    if (!picture) return;
    CCanvas canvas(*picture, box.left, box.top);
    // Fill and Edge take the field's own window rectangle, and the canvas origin shifts it to the
    // picture's corner.
    canvas.Fill(box, kBoxColour);
    // The edge shows the notice colour while the field holds refused text.
    canvas.Edge(box, field.HasRefusedText() ? kNoticeColour : kBoxEdgeColour, 1);
    // There is no fallback here, and the face is sized to the field's height, so the text starts
    // at the box's top.
    const Fonts font{FieldFont(field.GetHeight()), nullptr};
    // The field's caret is always drawn.
    PaintInputLine(canvas, font, field.GetEdit(), box, box.top, true);
    ShowPicture(stage, stage.textFieldLayer, picture, box.left, box.top);
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestInput.h"
#include "core/DynamicVariables.h"
#include "platform/null/MemoryRenderWindow.h"
#include "shell/Dialog.h"
#include "shell/InputBase.h"
#include "shell/InputCode.h"
#include "shell/TextField.h"
#include "stage/ShellOverlay.h"
#include "stage/Stage.h"
#include "support/IpaGothicCatalog.h"

namespace {

// Colours within the scaler's fixed-point rounding (one step per channel).
bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > 1 || d < -1) return false;
    }
    return true;
}

// A 320 x 240 game in a 640 x 480 window (scale 2) on the software renderer, with the dialog's
// text in IPA Gothic.
class ShellOverlayTest : public ::testing::Test {
protected:
    ShellOverlayTest() {
        SystemServices services = GetSystemServices();
        saved = services;
        services.fonts = std::make_shared<IpaGothicCatalog>();
        SetSystemServices(services);
        settings.SetInt("ini.Width", 320);
        settings.SetInt("ini.Height", 240);
        stage = std::make_unique<CStage>(&window, settings, &input);
        overlay = std::make_unique<CShellOverlay>(*stage);
        dialog.SetTextMeasure([this](std::string_view text) { return overlay->MeasureDialogText(text); });
    }
    ~ShellOverlayTest() override {
        overlay.reset();
        SetSystemServices(saved);
    }

    ScreenPlacement Screen() const {
        return ScreenPlacement{320, 240, stage->Placement().scale, stage->Placement().offsetX,
                               stage->Placement().offsetY};
    }
    void Draw(const CTextField* field = nullptr) {
        overlay->Update(dialog, field);
        stage->Render();
    }
    // The window pixel of a game pixel.
    uint32_t GamePixel(int x, int y) const { return window.PresentedPixel(x * 2 + 1, y * 2 + 1) & 0xFFFFFFu; }
    // Pixels of a game rectangle that are not `colour`.
    int CountOther(const WindowRect& r, uint32_t colour) const {
        int count = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                count += !Near(GamePixel(x, y), colour);
        return count;
    }
    void Key(int key) {
        WindowMessage message;
        message.type = WindowMessageType::KEY_DOWN;
        message.key = key;
        dialog.OnMessage(message);
    }

    SystemServices saved;
    CMemoryRenderWindow window{640, 480};
    CDynamicVariables settings;
    TestInput input;
    std::unique_ptr<CStage> stage;
    std::unique_ptr<CShellOverlay> overlay;
    CDialog dialog;
};

TEST_F(ShellOverlayTest, DialogIsDrawnOverTheGameAndGoesWithIt) {
    ASSERT_FALSE(dialog.Show(nullptr, Screen(), "名前", "あいう", true, true, nullptr));
    Draw();
    const CDialog::Layout& layout = dialog.GetLayout();
    // The caption's colour with the title written on it, the face of the client area, the
    // input box with its text, and the buttons with their labels.
    EXPECT_TRUE(Near(GamePixel(layout.caption.right - 2, layout.caption.top + 1), 0x2B579Au))
        << std::hex << GamePixel(layout.caption.right - 2, layout.caption.top + 1);
    EXPECT_GT(CountOther(layout.caption, 0x2B579A), 20);
    EXPECT_TRUE(Near(GamePixel(layout.client.left + 2, layout.client.bottom - 2), 0xF0F0F0u))
        << std::hex << GamePixel(layout.client.left + 2, layout.client.bottom - 2);
    EXPECT_TRUE(Near(GamePixel(layout.edit.right - 3, layout.edit.top + 3), 0xFFFFFFu))
        << std::hex << GamePixel(layout.edit.right - 3, layout.edit.top + 3);
    const WindowRect text{layout.edit.left + 2, layout.edit.top + 1, layout.edit.left + 62,
                          layout.edit.bottom - 1};
    EXPECT_GT(CountOther(text, 0xFFFFFF), 30);
    EXPECT_TRUE(Near(GamePixel(layout.ok.left + 5, layout.ok.top + 5), 0xE1E1E1u))
        << std::hex << GamePixel(layout.ok.left + 5, layout.ok.top + 5);
    EXPECT_GT(CountOther(layout.cancel, 0xE1E1E1), 60); // edge and "Cancel"
    // The focus moves to OK: its edge takes the focus colour, the box's its plain one.
    EXPECT_TRUE(Near(GamePixel(layout.ok.left, layout.ok.top + 10), 0xADADADu))
        << std::hex << GamePixel(layout.ok.left, layout.ok.top + 10);
    Key(kKeyTab);
    Draw();
    EXPECT_TRUE(Near(GamePixel(layout.ok.left, layout.ok.top + 10), 0x0078D7u))
        << std::hex << GamePixel(layout.ok.left, layout.ok.top + 10);
    EXPECT_TRUE(Near(GamePixel(layout.edit.left, layout.edit.top + 10), 0x7A7A7Au))
        << std::hex << GamePixel(layout.edit.left, layout.edit.top + 10);
    dialog.Destroy();
    Draw();
    EXPECT_EQ(stage->DialogLayer(), nullptr);
    EXPECT_TRUE(Near(GamePixel(layout.ok.left + 5, layout.ok.top + 5), 0u))
        << std::hex << GamePixel(layout.ok.left + 5, layout.ok.top + 5);
}

TEST_F(ShellOverlayTest, CompositionIsUnderlined) {
    // The same characters, committed and then composed: only the composition has the line.
    int ink[2] = {0, 0};
    for (int composed = 0; composed < 2; ++composed) {
        ASSERT_FALSE(dialog.Show(nullptr, Screen(), "t", composed ? "" : "たろう", false, true, nullptr));
        if (composed) {
            WindowMessage message;
            message.type = WindowMessageType::TEXT_EDITING;
            message.text = "たろう";
            message.x = 9;
            dialog.OnMessage(message);
        }
        Draw();
        const WindowRect box = dialog.GetLayout().edit;
        ink[composed] = CountOther({box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}, 0xFFFFFF);
        dialog.Destroy();
    }
    EXPECT_GT(ink[1], ink[0] + 40);
}

// A machine where "Tahoma" is an installed face without kana (DejaVu Sans stands in for it).
class LatinTahomaCatalog : public IpaGothicCatalog {
public:
    bool FindFamilyFile(const std::string& family, bool, bool, FontFileLocation& out) override {
        if (family != "Tahoma") return true;
        out.path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
        return false;
    }
};

TEST_F(ShellOverlayTest, ADialogFaceWithoutKanaGivesWayToTheJapaneseFace) {
    // The title as the Japanese face draws it, then with a Latin "Tahoma" installed: the same,
    // not the boxes the Latin face draws for kana.
    std::vector<uint32_t> titles[2];
    for (int latin = 0; latin < 2; ++latin) {
        if (latin) {
            SystemServices services = GetSystemServices();
            services.fonts = std::make_shared<LatinTahomaCatalog>();
            SetSystemServices(services);
            overlay = std::make_unique<CShellOverlay>(*stage);
        }
        ASSERT_FALSE(dialog.Show(nullptr, Screen(), "名前", "", false, false, nullptr));
        Draw();
        const WindowRect caption = dialog.GetLayout().caption;
        for (int y = caption.top; y < caption.bottom; ++y)
            for (int x = caption.left; x < caption.left + 50; ++x)
                titles[latin].push_back(GamePixel(x, y));
        dialog.Destroy();
    }
    EXPECT_EQ(titles[0], titles[1]);
}

TEST_F(ShellOverlayTest, RefusedTextTurnsTheCaptionRed) {
    dialog.SetTextFilter([](std::string_view) { return false; });
    ASSERT_FALSE(dialog.Show(nullptr, Screen(), "t", "", false, true, nullptr));
    WindowMessage message;
    message.type = WindowMessageType::TEXT_INPUT;
    message.text = "x";
    dialog.OnMessage(message);
    Draw();
    EXPECT_TRUE(
        Near(GamePixel(dialog.GetLayout().caption.right - 2, dialog.GetLayout().caption.top + 1), 0xB00020u))
        << std::hex << GamePixel(dialog.GetLayout().caption.right - 2, dialog.GetLayout().caption.top + 1);
}

TEST_F(ShellOverlayTest, TextFieldIsDrawnInWindowPixels) {
    CTextField field;
    ASSERT_FALSE(field.Create(100, 50, 200, 30, "abc"));
    Draw(&field);
    EXPECT_TRUE(Near(window.PresentedPixel(298, 52) & 0xFFFFFFu, 0xFFFFFFu));
    EXPECT_TRUE(Near(window.PresentedPixel(100, 60) & 0xFFFFFFu, 0x7A7A7Au));
    int ink = 0;
    for (int y = 51; y < 79; ++y)
        for (int x = 101; x < 150; ++x)
            ink += !Near(window.PresentedPixel(x, y), 0xFFFFFFu);
    EXPECT_GT(ink, 40);
    Draw(nullptr);
    EXPECT_EQ(stage->TextFieldLayer(), nullptr);
}

} // namespace

// Plays arbitrary bytes as what an input method and a keyboard deliver to the engine's input
// boxes: each message is a byte choosing committed text, a composition (with a caret) or a
// key, then its text up to a 0xFF byte. The dialog's input line, the text field and the
// message-layer entry each get every message, with a filter that refuses some texts as a
// Shift_JIS game does. Their texts must stay well-formed UTF-8 with the caret on a character
// boundary, and the dialog's layout inside the screen.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/Dialog.h"
#include "shell/Ime.h"
#include "shell/InputCode.h"
#include "shell/LineEdit.h"
#include "shell/TextField.h"

namespace {

class NullTarget : public IImeTarget {
public:
    void ClearNow() override {}
    void AddText(std::string_view, bool) override {}
    void NewLine() override {}
};

void Check(const CLineEdit& edit) {
    if (!IsValidUtf8(edit.GetText())) __builtin_trap();
    if (edit.GetCaret() > edit.GetText().size()) __builtin_trap();
    if (CLineEdit::PreviousBoundary(
            edit.GetText(), CLineEdit::NextBoundary(edit.GetText(), edit.GetCaret())) != edit.GetCaret() &&
        edit.GetCaret() != edit.GetText().size())
        __builtin_trap();
    if (edit.GetCompositionCaret() > edit.GetComposition().size()) __builtin_trap();
}

constexpr int kKeys[] = {kKeyBackspace, kKeyDelete, kKeyLeft,  kKeyRight, kKeyHome,
                         kKeyEnd,       kKeyTab,    kKeySpace, kKeyUp,    kKeyDown};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto refuse = [](std::string_view text) { return text.find('\xF0') == std::string_view::npos; };
    CDialog dialog;
    dialog.SetTextFilter(refuse);
    if (dialog.Show(nullptr, ScreenPlacement{320, 240}, "t", "a\xE3\x81\x82", true, true, nullptr))
        __builtin_trap();
    CTextField field;
    field.SetTextFilter(refuse);
    (void)field.Create(0, 0, 100, 20, "");
    CIme ime;
    ime.SetTextFilter(refuse);
    (void)ime.Attach(std::make_shared<NullTarget>(), "");

    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        size_t end = at;
        while (end < size && data[end] != 0xFF)
            ++end;
        WindowMessage message;
        message.text.assign(reinterpret_cast<const char*>(data + at), end - at);
        at = end + 1;
        switch (op % 3) {
        case 0: message.type = WindowMessageType::TEXT_INPUT; break;
        case 1:
            message.type = WindowMessageType::TEXT_EDITING;
            message.x = op / 3;
            break;
        default:
            // Never Enter or Escape: the boxes stay open for the whole input.
            message.type = WindowMessageType::KEY_DOWN;
            message.key = kKeys[(op / 3) % (sizeof kKeys / sizeof kKeys[0])];
            break;
        }
        WindowMessage copy = message;
        dialog.OnMessage(copy);
        copy = message;
        field.OnHostMessage(copy);
        copy = message;
        ime.OnMessage(copy);
        Check(dialog.GetEdit());
        Check(field.GetEdit());
        if (!IsValidUtf8(ime.GetText())) __builtin_trap();
    }
    const CDialog::Layout& layout = dialog.GetLayout();
    if (layout.frame.left < 0 || layout.frame.top < 0 || layout.frame.right > 320 ||
        layout.frame.bottom > 240)
        __builtin_trap();
    return 0;
}

#include "shell/Ime.h"

#include "shell/InputCode.h"
#include "shell/LineEdit.h"
#include "shell/Window.h"

CIme::~CIme() {
    Detach();
    target.reset();
}

bool CIme::Attach(std::shared_ptr<IImeTarget> value, const std::string& initial) {
    Detach();
    host = CWindow::GetMainWindow();
    if (host) {
        host->AddMessageHook(this, [this](WindowMessage& message) { return OnMessage(message); });
        // The candidate window opens over the top-left of the game; the layer shows the rest.
        host->GetNativeWindow().StartTextInput(WindowRect{0, 0, 1, 1});
    }
    target = std::move(value);
    text = initial;
    Redraw();
    return false;
}

void CIme::Detach() {
    done = false;
    text.clear();
    composition.clear();
    candidates.clear();
    if (host) {
        host->GetNativeWindow().StopTextInput();
        host->RemoveMessageHook(this);
    }
    host = nullptr;
}

bool CIme::OnMessage(WindowMessage& message) {
    if (!target || done) return true;
    switch (message.type) {
    case WindowMessageType::KEY_DOWN:
        // The input method owns the keys while it composes.
        if (!composition.empty()) return false;
        if (message.key == kKeyBackspace) {
            text.erase(CLineEdit::PreviousBoundary(text, text.size()));
            Redraw();
            return false;
        }
        if (message.key == kKeyReturn) {
            // A held Enter (the one that moved the story on) ends nothing: only a fresh press does.
            if (message.repeat) return false;
            if (onChange) onChange(text);
            done = true;
            if (onEnter) onEnter();
            return false;
        }
        return true;
    case WindowMessageType::TEXT_INPUT:
        composition.clear();
        candidates.clear();
        // The whole committed text goes in, every byte of every character, or none of it.
        if (IsValidUtf8(message.text) && (!textFilter || textFilter(message.text))) text += message.text;
        Redraw();
        return false;
    case WindowMessageType::TEXT_EDITING:
        composition = message.text;
        Redraw();
        return false;
    default: return true;
    }
}

void CIme::Redraw() {
    if (!target || done) return;
    if (onChange) onChange(text);
    target->ClearNow();
    target->AddText(text, false);
    target->AddText(composition, true);
    if (candidates.empty()) {
        target->AddText("_", false);
        return;
    }
    target->NewLine();
    for (const std::string& candidate : candidates)
        target->AddText(candidate == composition ? "[" + candidate + "] " : candidate + " ", false);
}

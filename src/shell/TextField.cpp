#include "shell/TextField.h"

#include <algorithm>

#include "core/Clock.h"
#include "shell/InputCode.h"
#include "shell/Window.h"

CTextField::~CTextField() {
    if (host) {
        host->GetNativeWindow().StopTextInput();
        host->RemoveMessageHook(this);
    }
}

bool CTextField::Create(int left, int top, int w, int h, const std::string& text) {
    x = left;
    y = top;
    width = w;
    height = h;
    if (!created) {
        created = true;
        creationTime = GetTimeMs();
        host = CWindow::GetMainWindow();
        if (host)
            host->AddMessageHook(this, [this](WindowMessage& message) { return OnHostMessage(message); });
    }
    if (!text.empty()) edit.SetText(text);
    Changed();
    return false;
}

void CTextField::Changed() {
    ++version;
    // The input method's candidate window opens under the field.
    if (host)
        host->GetNativeWindow().StartTextInput(
            WindowRect{x, y, x + std::max(width, 1), y + std::max(height, 1)});
}

// The change callback sees the text before the character that is being applied.
void CTextField::Notify() {
    if (onChange) onChange(edit.GetText());
}

bool CTextField::OnHostMessage(WindowMessage& message) {
    switch (message.type) {
    case WindowMessageType::TEXT_INPUT: OnText(message.text); return false;
    case WindowMessageType::TEXT_EDITING:
        edit.SetComposition(message.text, message.text.empty() ? 0 : static_cast<size_t>(message.x));
        Changed();
        return false;
    case WindowMessageType::KEY_DOWN: OnKeyDown(message); return false;
    case WindowMessageType::SYSTEM_KEY_DOWN:
        // Alt+F4 ends the program as a window close does, without asking the script.
        if (message.key == kKeyF4Code && !message.repeat && host)
            host->PostMessage(WindowMessageType::DESTROY);
        return false;
    default: return true;
    }
}

void CTextField::OnText(const std::string& text) {
    // Text the game could not store is refused whole, never stored broken.
    if (!IsValidUtf8(text) || (textFilter && !textFilter(text))) {
        edit.SetComposition({}, 0);
        refused = true;
        Changed();
        return;
    }
    refused = false;
    edit.SetComposition({}, 0);
    // One call per character, as typed one at a time.
    for (size_t at = 0; at < text.size();) {
        const size_t next = CLineEdit::NextBoundary(text, at);
        Notify();
        edit.Insert(std::string_view(text).substr(at, next - at));
        at = next;
    }
    Changed();
}

void CTextField::OnKeyDown(const WindowMessage& message) {
    // The input method owns the keys while it composes.
    if (edit.IsComposing()) return;
    if (message.key == kKeyReturn) {
        // A held Enter (the one that moved the story on) ends nothing: only a fresh press does.
        if (message.repeat) return;
        Notify();
        if (GetTimeMs() - creationTime > kGuardMs && onEnter) onEnter();
        return;
    }
    if (message.key == kKeyBackspace) Notify();
    if (edit.HandleKey(message.key)) {
        refused = false;
        Changed();
    }
}

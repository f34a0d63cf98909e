#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/NativeWindow.h"

class CWindow;

// Where the input method's entry is shown: a message layer of the game, in UTF-8 here and in
// the layer's own text encoding behind the interface.
class IImeTarget {
public:
    virtual ~IImeTarget() = default;
    // Empties the layer at once.
    virtual void ClearNow() = 0;
    // Adds text in the layer's style, underlined for this text only when asked.
    virtual void AddText(std::string_view utf8, bool underline) = 0;
    virtual void NewLine() = 0;
};

// Text entry straight into a message layer: it hooks the game window's messages, collects
// committed text and the input method's composition, and draws the text, the underlined
// composition and a "_" caret into the target. Backspace removes the last whole character;
// Enter calls the change and then the enter callback and ends the entry. The input method
// draws its candidate list itself (SDL hands no candidates to the program), so the layer shows
// none. Main thread only.
class CIme {
public:
    using ChangeCallback = std::function<void(const std::string& utf8)>;
    using EnterCallback = std::function<void()>;
    using TextFilter = std::function<bool(std::string_view utf8)>;

    CIme() = default;
    ~CIme();
    CIme(const CIme&) = delete;
    CIme& operator=(const CIme&) = delete;

    // Detaches, then starts an entry into `target` with `text` (UTF-8), on the game window
    // (CWindow::GetMainWindow; without one the caller hands messages to OnMessage). False:
    // nothing here can fail.
    [[nodiscard]] bool Attach(std::shared_ptr<IImeTarget> target, const std::string& text);
    void Detach();
    const std::string& GetText() const { return text; }
    const std::string& GetComposition() const { return composition; }
    const std::vector<std::string>& GetCandidates() const { return candidates; }
    bool IsDone() const { return done; }
    void SetOnChange(ChangeCallback callback) { onChange = std::move(callback); }
    void SetOnEnter(EnterCallback callback) { onEnter = std::move(callback); }
    // Whether committed text may go in; refused text is dropped whole.
    void SetTextFilter(TextFilter filter) { textFilter = std::move(filter); }
    // A message of the game window; false when the entry took it.
    bool OnMessage(WindowMessage& message);
    // Calls the change callback and draws the entry again.
    void Redraw();

private:
    std::shared_ptr<IImeTarget> target;
    std::string text;
    std::string composition;
    std::vector<std::string> candidates;
    ChangeCallback onChange;
    EnterCallback onEnter;
    TextFilter textFilter;
    CWindow* host = nullptr;
    bool done = false;
};

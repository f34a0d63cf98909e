#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "shell/LineEdit.h"
#include "shell/NativeWindow.h"

class CWindow;

// A one-line input box laid over the game window, drawn by the stage in window pixels: it
// takes the keyboard and the input method's text from the game window's messages while it
// exists, calls the change callback once per typed character with the text as it was before
// that character, and the enter callback on Enter (not within kGuardMs of its creation, so a
// key held as the field opens does not end it). Alt+F4 ends the program without asking the
// script; other Alt keys do nothing while the field has the keyboard. Main thread only.
class CTextField {
public:
    using ChangeCallback = std::function<void(const std::string& utf8)>;
    using EnterCallback = std::function<void()>;
    using TextFilter = std::function<bool(std::string_view utf8)>;

    static constexpr uint64_t kGuardMs = 1000;

    CTextField() = default;
    ~CTextField();
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;

    // The first call opens the field on the game window (CWindow::GetMainWindow; without one
    // the caller hands messages to OnHostMessage); later calls move and resize it. Text that is
    // not empty replaces the content. Returns false: nothing here can fail.
    [[nodiscard]] bool Create(int x, int y, int width, int height, const std::string& text);
    int GetX() const { return x; }
    int GetY() const { return y; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    const std::string& GetText() const { return edit.GetText(); }
    void SetOnChange(ChangeCallback callback) { onChange = std::move(callback); }
    void SetOnEnter(EnterCallback callback) { onEnter = std::move(callback); }
    // Whether committed text may go in; refused text leaves a notice.
    void SetTextFilter(TextFilter filter) { textFilter = std::move(filter); }
    // A message of the game window; false when the field took it.
    bool OnHostMessage(WindowMessage& message);

    // --- what the stage draws ---
    bool IsCreated() const { return created; }
    const CLineEdit& GetEdit() const { return edit; }
    bool HasRefusedText() const { return refused; }
    uint64_t GetVersion() const { return version; }

private:
    void OnText(const std::string& text);
    void OnKeyDown(const WindowMessage& message);
    void Changed();
    void Notify();

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool created = false;
    uint64_t creationTime = 0;
    CWindow* host = nullptr;
    CLineEdit edit;
    ChangeCallback onChange;
    EnterCallback onEnter;
    TextFilter textFilter;
    bool refused = false;
    uint64_t version = 0;
};

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One line of UTF-8 text with a caret, as the engine's own input boxes edit it: the caret sits
// between characters and every step (moves, deletes) goes over a whole character, so the text
// never holds half of one. Beside the text it keeps the input method's composition, which is
// shown at the caret but is not part of the text until the input method commits it.
class CLineEdit {
public:
    const std::string& GetText() const { return text; }
    // The caret as a byte offset into the text, always at a character boundary.
    size_t GetCaret() const { return caret; }
    // Replaces the text; the caret goes to its end and the composition is dropped.
    void SetText(std::string value);
    void Clear() { SetText({}); }
    // Inserts at the caret, which then follows the inserted text.
    void Insert(std::string_view value);

    // Each returns true when the text or the caret changed.
    bool MoveLeft();
    bool MoveRight();
    bool MoveHome();
    bool MoveEnd();
    // Removes the character before (Backspace) or after (Delete) the caret.
    bool DeleteBackward();
    bool DeleteForward();
    // Backspace, Delete, the arrows, Home and End by their virtual-key numbers; false for any
    // other key (and for those that changed nothing).
    bool HandleKey(int virtualKey);

    // The composition and the caret inside it (a byte offset, clamped to a boundary).
    const std::string& GetComposition() const { return composition; }
    size_t GetCompositionCaret() const { return compositionCaret; }
    void SetComposition(std::string value, size_t caretInComposition);
    bool IsComposing() const { return !composition.empty(); }

    // Boundaries of the character before and after a byte offset of UTF-8 text: a lead byte
    // starts a character and continuation bytes (10xxxxxx) belong to it, so a broken sequence
    // still moves by at least one byte.
    static size_t PreviousBoundary(std::string_view text, size_t offset);
    static size_t NextBoundary(std::string_view text, size_t offset);

private:
    std::string text;
    size_t caret = 0;
    std::string composition;
    size_t compositionCaret = 0;
};

// Whether `text` is well-formed UTF-8 (no stray continuation bytes, no cut sequences, no
// overlong forms or surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

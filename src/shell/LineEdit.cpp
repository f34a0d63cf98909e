/*
 * Edits one UTF-8 line by byte offsets that stay on character boundaries: every move and delete
 * takes its step from PreviousBoundary or NextBoundary, and HandleKey routes editing keys to those
 * methods. Insert does not check the bytes it adds; IsValidUtf8 is a separate whole-text check.
 * The input method's composition is stored beside the text with its own caret, which
 * SetComposition clamps to a boundary.
 */
#include "shell/LineEdit.h"

#include <cstdint>
#include <utility>

#include "shell/InputCode.h"

namespace {

// A continuation byte has the form 10xxxxxx: 0xA9 & 0xC0 is 0x80.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

} // namespace

void CLineEdit::SetText(std::string value) {
    text = std::move(value);
    caret = text.size();
    composition.clear();
    compositionCaret = 0;
}

void CLineEdit::Insert(std::string_view value) {
    // Relies on the caret being at a boundary; the caret advances by the inserted byte count.
    text.insert(caret, value);
    caret += value.size();
}

bool CLineEdit::MoveLeft() {
    if (caret == 0) return false;
    caret = PreviousBoundary(text, caret);
    return true;
}

bool CLineEdit::MoveRight() {
    if (caret >= text.size()) return false;
    caret = NextBoundary(text, caret);
    return true;
}

bool CLineEdit::MoveHome() {
    if (caret == 0) return false;
    caret = 0;
    return true;
}

bool CLineEdit::MoveEnd() {
    if (caret == text.size()) return false;
    caret = text.size();
    return true;
}

bool CLineEdit::DeleteBackward() {
    if (caret == 0) return false;
    const size_t start = PreviousBoundary(text, caret);
    text.erase(start, caret - start);
    caret = start;
    return true;
}

bool CLineEdit::DeleteForward() {
    if (caret >= text.size()) return false;
    // The caret stays put; the bytes after the removed character move up to it.
    text.erase(caret, NextBoundary(text, caret) - caret);
    return true;
}

bool CLineEdit::HandleKey(int virtualKey) {
    switch (virtualKey) {
    case kKeyBackspace: return DeleteBackward();
    case kKeyDelete: return DeleteForward();
    case kKeyLeft: return MoveLeft();
    case kKeyRight: return MoveRight();
    case kKeyHome: return MoveHome();
    case kKeyEnd: return MoveEnd();
    default: return false;
    }
}

void CLineEdit::SetComposition(std::string value, size_t caretInComposition) {
    composition = std::move(value);
    // Clamped to the end, then stepped back over continuation bytes; "é" is C3 A9, so a caret of 1
    // becomes 0.
    size_t at = caretInComposition < composition.size() ? caretInComposition : composition.size();
    while (at > 0 && at < composition.size() && IsContinuation(static_cast<unsigned char>(composition[at])))
        --at;
    compositionCaret = at;
}

size_t CLineEdit::PreviousBoundary(std::string_view text, size_t offset) {
    if (offset == 0) return 0;
    if (offset > text.size()) return text.size();
    // Starts at the byte before the offset and steps back over at most three continuation bytes.
    size_t at = offset - 1;
    // A lead byte's sequence is at most four bytes long; more continuation bytes than that
    // are strays, each a character of its own.
    for (int back = 0; back < 3 && at > 0 && IsContinuation(static_cast<unsigned char>(text[at])); ++back)
        --at;
    // Still on a continuation byte means no lead was found: the step is one byte. With five
    // continuation bytes and offset 5, at goes 4, 3, 2, 1, text[1] is a continuation, so 4 is
    // returned.
    return IsContinuation(static_cast<unsigned char>(text[at])) ? offset - 1 : at;
}

size_t CLineEdit::NextBoundary(std::string_view text, size_t offset) {
    if (offset >= text.size()) return text.size();
    // Always at least one byte; then up to three following continuation bytes, so "€" (E2 82 AC)
    // at 0 gives 3.
    size_t at = offset + 1;
    for (int more = 0; more < 3 && at < text.size() && IsContinuation(static_cast<unsigned char>(text[at]));
         ++more)
        ++at;
    return at;
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        uint32_t code = 0;
        // Lead patterns 110xxxxx, 1110xxxx and 11110xxx give lengths two, three and four; anything
        // else, including a stray continuation byte, fails.
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the text fails.
        if (text.size() - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (!IsContinuation(byte)) return false;
            code = (code << 6) | (byte & 0x3F);
        }
        // Indexed by length, the smallest code that length may carry; less is an overlong form, so
        // C0 80 decodes to 0, below 0x80, and fails.
        static constexpr uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

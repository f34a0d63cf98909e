#pragma once

// The texts of the boxes that the engine shows through IMessageBox. SDL's X11 box neither wraps
// its lines (a line wider than the screen is cut at its edges) nor draws Japanese where the X
// server lacks Japanese fonts: a box's text is kept to lines that fit a 1280-pixel screen, and
// the same text in plain English stands ready for a display that cannot draw the engine's own.

#include <cstddef>
#include <string>
#include <string_view>

#include "shell/SystemServices.h"

// The widest line of a box, in columns: a character beyond ASCII takes two. A box's font is
// about 8 pixels a column (16 for a Japanese character), so that 80 of them fit 1280 pixels
// with the box's margins.
inline constexpr size_t kMessageBoxColumns = 80;

// The columns that a line of UTF-8 text takes in a box.
size_t MessageBoxColumns(std::string_view line);

// `text` (UTF-8) with line ends put in so that no line of it is wider than `columns`. A line
// breaks at the last place that still fits of these: after a space, "/" or "\" (a path's
// separator), or between two characters either of which is beyond ASCII (Japanese breaks
// anywhere), though never before "、", "。" or a closing bracket nor after an opening one. A
// run with no such place (a long name or path) breaks after its last character that fits.
// Only line ends are put in: taking them out again gives `text` back, and no character is
// split, whatever bytes `text` holds.
std::string WrapForMessageBox(std::string_view text, size_t columns = kMessageBoxColumns);

// Shows `text` under `caption` where the box can draw it (IMessageBox::CanShowText), else
// `english` under `captionInEnglish`, either kept to lines that fit (WrapForMessageBox): a
// path in it may be as long as the player's folders make it. True when no box could be shown
// (IMessageBox::TryShow): the caller then writes the text where it still can be read.
[[nodiscard]] bool TryShowReadable(IMessageBox& box, const std::string& caption, const std::string& text,
                                   const std::string& captionInEnglish, const std::string& english,
                                   IMessageBox::Icon icon);

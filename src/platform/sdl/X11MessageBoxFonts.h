#pragma once

// Whether SDL's message box on an X server can draw a text legibly. That box draws with the X
// server's core fonts, never with the fonts the engine draws with: a font set of the name
// "-*-*-medium-r-normal--*-120-*-*-*-*-*-*" made in the locale the environment names (the box
// sets the locale from it for its own drawing). In such a set a Japanese character is taken
// from a font of the JIS X 0208 character set (the locale database names that set before
// ISO 10646 for these characters) and, where the server has no such font, is drawn as Latin
// marks that nobody can read; a locale whose codeset is not UTF-8 draws no character beyond
// ASCII at all. Desktops without Japanese fonts of the X server are common: the usual font
// packages of a desktop are the client side's.
//
// Main thread only, as every message box.

#include <string>

// The text as the box would draw it in a locale of `codeset` (the codeset of the environment's
// locale; empty when the environment names none that exists) on a server that does or does
// not have a JIS X 0208 font of the box's size: ASCII always reads, and other characters only
// where the locale is UTF-8; Japanese and other characters beyond Latin-1 need that font too.
// `text` is UTF-8.
bool BoxDrawsText(const std::string& text, const std::string& codeset, bool hasJapaneseFont);

// BoxDrawsText for the X server of the environment's DISPLAY and the environment's locale,
// as SDL's box finds them; the server is asked only for a text beyond ASCII. True when no X
// server answers: SDL's box is then not an X11 box.
bool X11BoxDrawsText(const std::string& text);

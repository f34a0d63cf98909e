#include "platform/sdl/SdlClipboard.h"

#include <SDL.h>

// SDL refuses the text itself while its video subsystem is not running.
bool CSdlClipboard::SetText(const std::string& text) { return SDL_SetClipboardText(text.c_str()) != 0; }

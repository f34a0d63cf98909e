#pragma once

#include <string>

class CStage;

// The fades that hiding the message window and opening the backlog give the layers they
// name: over a second, to the layer's show opacity or to 0. A layer's next fade (or its death)
// ends the running one. A path that names no engine layer, or no stage, changes nothing.
void FadeInLayer(CStage* stage, const std::string& path);
// The layer stays visible at opacity 0, so fading in again needs no other state.
void FadeOutLayer(CStage* stage, const std::string& path);

#pragma once

#include <string>

#include "shell/SystemServices.h"

// The desktop's clipboard through SDL. SDL reaches it through its video subsystem, which the
// game window starts; before that (and after it closes) every write is refused.
class CSdlClipboard : public IClipboard {
public:
    [[nodiscard]] bool SetText(const std::string& text) override;
};

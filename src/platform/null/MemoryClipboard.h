#pragma once

#include <string>

#include "shell/SystemServices.h"

// A clipboard that only keeps the last text, for tests and headless runs. It can be told to
// refuse, as a system clipboard does when no display owns one.
class CMemoryClipboard : public IClipboard {
public:
    [[nodiscard]] bool SetText(const std::string& value) override {
        if (refuse) return true;
        // A system clipboard takes plain text, which ends at the first NUL.
        text = value.substr(0, value.find('\0'));
        ++writes;
        return false;
    }

    std::string text;
    int writes = 0;
    bool refuse = false;
};

#pragma once

#include "shell/InputBase.h"

// An input that never decides: the stage's tests drive it by its cursor alone.
class TestInput : public CInputBase {
public:
    bool IsDecide(int) override { return false; }
};

#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "context/EngineContext.h"
#include "core/Serializer.h"
#include "shell/Input.h"
#include "shell/KeyConfig.h"

// The engine's input: the device input plus a table through which scripts decide the answer
// for a code during the rest of the frame. The table is cleared after every update.
class COrvanteInput : public CInput {
public:
    // Entry bits: set, then the answers of IsPush, IsDown, IsDownEdge, IsUpEdge, IsDecide.
    enum : int32_t {
        OVERRIDE_SET = 1 << 0,
        OVERRIDE_PUSH = 1 << 1,
        OVERRIDE_DOWN = 1 << 2,
        OVERRIDE_DOWN_EDGE = 1 << 3,
        OVERRIDE_UP_EDGE = 1 << 4,
        OVERRIDE_DECIDE = 1 << 5,
    };

    explicit COrvanteInput(std::shared_ptr<IInputSource> source);

    void Update(uint64_t now) override;
    bool IsPush(int code) override;
    bool IsDown(int code) override;
    bool IsDownEdge(int code) override;
    bool IsUpEdge(int code) override;
    bool IsDecide(int code) override;

    // Code 0-319, or -1 for every code; a status of -1 clears, any other sets its answer
    // bits. True (nothing changed) for any other code.
    [[nodiscard]] bool OverrideKey(int code, int32_t status);
    // The entry of a code; 0 (no override) outside 0-319.
    int32_t GetOverride(int code) const { return IsInputCode(code) ? overrides[code] : 0; }

private:
    // True when the code's entry is set; `answer` then holds its bit.
    bool Overridden(int code, int32_t bit, bool& answer) const;

    std::array<int32_t, INPUT_CODE_COUNT> overrides{};
};

// The engine's key configuration: the default bindings from the start, saved with every game.
class COrvanteKeyConfig : public CKeyConfig, public ISerializable {
public:
    explicit COrvanteKeyConfig(CInputBase* input) : CKeyConfig(input) { SetDefaultBindings(); }

    void Serialize(CSerializer& archive) override { SaveRoles(archive); }
    void Deserialize(CSerializer& archive) override { LoadRoles(archive); }
};

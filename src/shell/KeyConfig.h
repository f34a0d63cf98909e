#pragma once

#include <map>
#include <set>
#include <vector>

class CInputBase;
class CSerializer;

// The engine's actions; a key configuration maps each to input codes.
enum KeyRole : int {
    ROLE_CLICK = 0,
    ROLE_RCLICK_ENTER = 1,
    ROLE_RCLICK_LEAVE = 2,
    ROLE_HIDE = 3,
    ROLE_UNHIDE = 4,
    ROLE_BACKLOG_OPEN = 5,
    ROLE_BACKLOG_CLOSE = 6,
    ROLE_BACKLOG_UP = 7,
    ROLE_BACKLOG_DOWN = 8,
    ROLE_AUTOMODE_ON = 9,
    ROLE_AUTOMODE_OFF = 10,
    ROLE_AUTOMODE_OFF_NO_CLICK = 11,
    ROLE_SKIP_ON = 12,
    ROLE_SKIP_OFF = 13,
    ROLE_CONTROL_SKIP = 14,
    ROLE_AVOID_ON = 15,
    ROLE_AVOID_OFF = 16,
    ROLE_COUNT = 17,
};

// Maps every role to a set of input codes plus two flags that let a wheel notch (codes 136
// and 137, never put in the sets) trigger it. A role missing from a map has no codes and no
// flag; asking about it adds its empty entries.
class CKeyConfig {
public:
    using CodeMap = std::map<int, std::set<int>>;
    using FlagMap = std::map<int, bool>;

    // The input whose states the roles test (not owned; may be null: nothing fires).
    explicit CKeyConfig(CInputBase* input) : input(input) {}
    virtual ~CKeyConfig() = default;

    // The role fires in this frame: one of its codes (or its wheel direction) is decided,
    // except that Alt+Enter never fires a role bound to Enter (it belongs to the window's
    // full-screen switch). The wheel is tried first, and a notch is consumed by the first
    // role that sees it.
    bool IsRoleTriggered(int role);
    // A code of the role (or its wheel direction) is held.
    bool IsRoleDown(int role);

    // The engine's bindings (left click, Enter and the wheel click; right click and Escape
    // leave; ... ), replacing the current ones.
    void SetDefaultBindings();
    // Rebinds one role: its codes and both wheel flags are dropped, then each code is bound
    // (136 and 137 set the wheel flags).
    void BindRole(int role, const std::vector<int>& codes);

    // Saved form: one field holds the codes of every role; the wheel flags are not saved.
    void SaveRoles(CSerializer& archive) const;
    // Replaces the role codes when the archive holds that field; the wheel flags stay.
    void LoadRoles(CSerializer& archive);

    const CodeMap& GetCodes() const { return codes; }
    const FlagMap& GetWheelUp() const { return wheelUp; }
    const FlagMap& GetWheelDown() const { return wheelDown; }
    CInputBase* GetInput() const { return input; }

protected:
    CInputBase* input;
    CodeMap codes;
    FlagMap wheelUp;
    FlagMap wheelDown;
};

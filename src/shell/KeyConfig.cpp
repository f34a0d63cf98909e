/*
 * Answers role queries from the input's states: a role fires when a wheel direction flagged for it
 * or any of its codes is decided, and is down when any of them is held. Bindings come from the
 * default table or from BindRole, which splits the wheel codes out into the flags. SaveRoles and
 * LoadRoles move only the code sets through the archive, as unsigned 32-bit values. All three maps
 * are keyed by role, and looking up a missing role adds an empty entry.
 */
#include "shell/KeyConfig.h"

#include "core/SavedFields.h"
#include "core/Serializer.h"
#include "shell/InputBase.h"

namespace {
// The archive keeps roles and codes as unsigned 32-bit values.
CSerializer::KeyRoleMap ToArchived(const CKeyConfig::CodeMap& codes) {
    CSerializer::KeyRoleMap archived;
    for (const auto& [role, roleCodes] : codes) {
        // Indexing creates the role's entry even when its set is empty, so a role bound to nothing
        // is still written.
        auto& out = archived[static_cast<uint32_t>(role)];
        for (int code : roleCodes)
            out.insert(static_cast<uint32_t>(code));
    }
    return archived;
}
} // namespace

bool CKeyConfig::IsRoleTriggered(int role) {
    if (!input) return false;
    const std::set<int>& roleCodes = codes[role];
    // The wheel is asked before any code, up before down; the short-circuit means a later
    // direction or code is not asked once one has fired.
    bool fired = (wheelUp[role] && input->IsDecide(CODE_WHEEL_UP)) ||
                 (wheelDown[role] && input->IsDecide(CODE_WHEEL_DOWN));
    // The set is visited in ascending code order and the loop stops at the first decided code.
    for (auto it = roleCodes.begin(); !fired && it != roleCodes.end(); ++it)
        fired = input->IsDecide(*it);
    // The exception cancels the whole role, even when another of its codes also fired: a left
    // click plus Alt+Enter in one frame does not fire a role whose set holds both the left button
    // and CODE_ENTER.
    if (fired && roleCodes.count(CODE_ENTER) && input->IsDown(CODE_ALT) && input->IsDecide(CODE_ENTER))
        return false;
    return fired;
}

bool CKeyConfig::IsRoleDown(int role) {
    if (!input) return false;
    if (wheelUp[role] && input->IsDown(CODE_WHEEL_UP)) return true;
    if (wheelDown[role] && input->IsDown(CODE_WHEEL_DOWN)) return true;
    for (int code : codes[role])
        if (input->IsDown(code)) return true;
    return false;
}

void CKeyConfig::SetDefaultBindings() {
    // Every ordinary input: any of these ends automatic mode, skip mode or hiding.
    const std::set<int> all = {1, 2, 13, 16, 17, 27, 32, 38, 40, 65, 139, 140, 143, 151, 152, 153, 154};
    // Differs from all only by the left button and Enter, so automatic mode can be left by any
    // other input without a click.
    std::set<int> allButClick = all;
    allButClick.erase(CODE_LBUTTON);
    allButClick.erase(CODE_ENTER);
    const std::set<int> leave = {2, 27, 139}; // right button, Escape, two fingers

    struct Binding {
        int role;
        std::set<int> codes;
        bool up;
        bool down;
    };
    // Each entry is applied by its role field, not by its position in the array; the last two
    // flags are wheel up and wheel down.
    const Binding bindings[ROLE_COUNT] = {
        {ROLE_CLICK, {1, 13}, false, true},
        {ROLE_RCLICK_ENTER, leave, false, false},
        {ROLE_RCLICK_LEAVE, leave, false, false},
        {ROLE_HIDE, {32, 154}, false, false},
        {ROLE_UNHIDE, all, true, true},
        {ROLE_BACKLOG_OPEN, {38, 151}, true, false},
        {ROLE_BACKLOG_CLOSE, leave, false, false},
        {ROLE_BACKLOG_UP, {38, 151}, true, false},
        {ROLE_BACKLOG_DOWN, {40, 153}, false, true},
        {ROLE_AUTOMODE_ON, {65, 143}, false, false},
        {ROLE_AUTOMODE_OFF, all, true, true},
        {ROLE_AUTOMODE_OFF_NO_CLICK, allButClick, true, false},
        {ROLE_SKIP_ON, {16, 152}, false, false},
        {ROLE_SKIP_OFF, all, true, true},
        {ROLE_CONTROL_SKIP, {17, 140}, false, false},
        {ROLE_AVOID_ON, {}, false, false},
        {ROLE_AVOID_OFF, {}, false, false},
    };
    // Clearing first drops every role outside the table, including empty entries left by lookups
    // of other numbers.
    codes.clear();
    wheelUp.clear();
    wheelDown.clear();
    for (const Binding& binding : bindings) {
        codes[binding.role] = binding.codes;
        wheelUp[binding.role] = binding.up;
        wheelDown[binding.role] = binding.down;
    }
}

void CKeyConfig::BindRole(int role, const std::vector<int>& newCodes) {
    // Duplicate codes collapse in the set, and the wheel codes never enter it.
    std::set<int>& roleCodes = codes[role];
    roleCodes.clear();
    wheelUp[role] = false;
    wheelDown[role] = false;
    for (int code : newCodes) {
        if (code == CODE_WHEEL_UP)
            wheelUp[role] = true;
        else if (code == CODE_WHEEL_DOWN)
            wheelDown[role] = true;
        else
            roleCodes.insert(code);
    }
}

void CKeyConfig::SaveRoles(CSerializer& archive) const {
    archive.WriteKeyRoleMap(ToArchived(codes), KeyConfigField::kRoles);
}

void CKeyConfig::LoadRoles(CSerializer& archive) {
    // Without the field the reader leaves the map as it was: start from the current codes.
    CSerializer::KeyRoleMap loaded = ToArchived(codes);
    archive.ReadKeyRoleMap(loaded, KeyConfigField::kRoles);
    // The codes are rebuilt from the loaded map; the wheel flags are left as they were.
    codes.clear();
    for (const auto& [role, roleCodes] : loaded) {
        auto& in = codes[static_cast<int>(role)];
        for (uint32_t code : roleCodes)
            in.insert(static_cast<int>(code));
    }
}

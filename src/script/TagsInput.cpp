#include <string>
#include <vector>

#include "core/TextHelpers.h"
#include "script/Orvante.h"
#include "script/OrvanteInput.h"
#include "script/OrvanteParser.h"

namespace {

constexpr const char* kRoleRequired = "roleパラメータが必要です。";

} // namespace

void COrvante::TagKeyconfig(CScriptBlock& block, bool) {
    if (!block.HasParam("role")) {
        ReportError(block, kRoleRequired);
        return;
    }
    std::vector<int> codes;
    if (block.HasParam("keys")) {
        for (const std::string& piece : SplitString(block.GetParam("keys"), ",", utf8Mode))
            codes.push_back(ParseDecimalInt(piece));
    }
    // Without "keys" the role is left with no codes and no wheel direction.
    keyConfig->BindRole(ParseDecimalInt(block.GetParam("role")), codes);
}

/*
 * Sets the named variable to "data"; without "data", nothing changes.
 */
#include <string>

#include "script/Orvante.h"

void COrvante::TagVar(CScriptBlock& block, bool) {
    if (block.HasParam("data")) variables->SetString(block.GetParam("name"), block.GetParam("data"));
}

#pragma once

#include <memory>
#include <string>
#include <vector>

#include "script/BlockList.h"

// Blocks written compactly for comparisons: the name, each parameter as key=value in key
// order, and a jump target as "->N" ("goto" stands for the jump block's name).
inline std::string DumpBlock(const CScriptBlock& block) {
    std::string text = block.name == kJumpBlockName ? "goto" : block.name;
    std::string target;
    for (const auto& [key, value] : block.params) {
        if (key == kJumpTargetKey) {
            target = " ->" + value;
        } else {
            text += " " + key + "=" + value;
        }
    }
    return text + target;
}

inline std::vector<std::string> DumpBlocks(const CBlockList& blocks) {
    std::vector<std::string> out;
    for (const auto& block : blocks)
        out.push_back(DumpBlock(*block));
    return out;
}

inline std::vector<int> BlockLines(const CBlockList& blocks) {
    std::vector<int> out;
    for (const auto& block : blocks)
        out.push_back(block->line);
    return out;
}

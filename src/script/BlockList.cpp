/*
 * Builds an unbuilt entry on first reach and carries its jump target over into the built block.
 */
#include "script/BlockList.h"

#include <string>

void CBlockList::clear() {
    entries.clear();
    // The builder is dropped too, so the next file's first AddUnbuilt adopts its own.
    builder.reset();
}

void CBlockList::SetJumpTarget(size_t index, int target) {
    Entry& entry = entries[index];
    if (entry.kind != Kind::kBuilt) {
        entry.target = target;
    } else if (entry.block) {
        entry.block->params[kJumpTargetKey] = std::to_string(target);
    }
}

int32_t CBlockList::LineAt(size_t index) const {
    const Entry& entry = entries[index];
    if (entry.kind != Kind::kBuilt) return entry.line;
    return entry.block ? entry.block->line : 0;
}

CBlockList::Pointer& CBlockList::Built(size_t index) const {
    Entry& entry = entries[index];
    if (entry.kind == Kind::kBuilt) return entry.block;
    entry.block = entry.kind == Kind::kJump ? std::make_unique<CScriptBlock>(kJumpBlockName, 0)
                                            : builder->Build(entry.kind, entry.offset, entry.line);
    // A target set while the entry was unbuilt becomes the parameter, e.g. 42 becomes "42".
    if (entry.target >= 0) entry.block->params[kJumpTargetKey] = std::to_string(entry.target);
    // Marked built, so later reaches return this same block.
    entry.kind = Kind::kBuilt;
    return entry.block;
}

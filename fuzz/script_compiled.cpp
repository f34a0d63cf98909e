// The compiled script form: the input is a whole file (with or without the "OSB" header,
// which is put in front when missing, so the fuzzer spends its time on entries), held in a
// buffer of exactly its bytes. Reading must stay inside the buffer and stop with the data.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/TextHelpers.h"
#include "script/ScriptLibrary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool headed = size >= 5 && std::memcmp(data, "OSB", 3) == 0;
    const size_t total = headed ? size : size + 5;
    const auto file = std::make_unique<uint8_t[]>(total);
    if (!headed) std::memcpy(file.get(), "OSB\x01\x00", 5);
    std::memcpy(file.get() + (total - size), data, size);

    if (!IsCompiledScript(file.get(), total)) return 0;
    CScriptLibrary::BlockList blocks;
    CScriptLibrary::LabelTable labels;
    ReadCompiledScript(file.get(), total, blocks, labels);
    // Every entry takes at least four bytes of the data after the header.
    if (blocks.size() > total / 4 || labels.size() > total / 4) std::abort();
    SetMissingJumpTargets(blocks);
    const int count = static_cast<int>(blocks.size());
    for (const auto& [label, index] : labels) {
        if (index < 0 || index > count) std::abort();
    }
    for (const auto& block : blocks) {
        if (block->name == "if" && !block->HasParam(kJumpTargetKey)) std::abort();
        (void)block->ToTagText();
    }
    return 0;
}

// The engine's script parser on script text: the first byte picks the charset kind, the rest
// is the file's text (ending at its first zero, in a buffer of exactly its bytes). A "tag.ini"
// with line-tag names lies in the game folder. Every result must hold together: jump
// targets and labels point into the file or just past its last block (a jump never lacks
// its target), and warnings carry their line prefix. The blocks that the parse leaves to be
// built when reached must come out as a parse that builds every block gives them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/Log.h"
#include "core/PackFile.h"
#include "core/TextHelpers.h"
#include "platform/null/MemoryFileSystem.h"
#include "script/OrvanteParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialised = [] {
        SetLogSink([](LogLevel, const std::string&) {});
        auto fileSystem = std::make_shared<CMemoryFileSystem>();
        fileSystem->AddFile("/game/tag.ini", "[name]\n0=text\n1=face\n[ch]\n0=storage\n");
        // "tag.ini" is found in the current folder: without it no line tag is parsed.
        if (fileSystem->SetCurrentFolder("/game", UTF_8)) __builtin_trap();
        SetFileSystem(fileSystem);
        ClearPackCaches();
        return true;
    }();
    (void)initialised;
    if (size == 0) return 0;

    SetCharsetKind(static_cast<CharsetKind>(data[0] % 3));
    const size_t length = size - 1;
    const auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), data + 1, length);
    text[length] = '\0';

    COrvanteParser parser;
    parser.SetText(text.get());
    parser.Parse();
    COrvanteParser eager;
    eager.BuildEveryBlock(true);
    eager.SetText(text.get());
    eager.Parse();
    if (parser.blocks.size() != eager.blocks.size() || parser.labels != eager.labels ||
        parser.warnings != eager.warnings) {
        std::abort();
    }
    for (size_t i = 0; i < parser.blocks.size(); ++i) {
        const int32_t line = parser.blocks.LineAt(i);
        const auto& block = parser.blocks[i];
        const auto& built = eager.blocks[i];
        if (!block || !built || !block->Equals(*built) || block->line != line) std::abort();
    }

    // A script may write jump targets itself (parameter keys starting with the vertical
    // tab); only the targets the parser computed are known to be in range.
    const bool ownTargets = std::memchr(text.get(), '\v', length) == nullptr;
    const int count = static_cast<int>(parser.blocks.size());
    for (const auto& block : parser.blocks) {
        if (!block) std::abort();
        const bool jumps = block->name == "if" || block->name == "elseif" || block->name == "loop" ||
                           block->name == kJumpBlockName;
        if (!jumps) continue;
        if (!block->HasParam(kJumpTargetKey)) std::abort();
        const int target = ParseDecimalInt(block->GetParam(kJumpTargetKey));
        if (ownTargets && (target < 0 || target > count)) std::abort();
    }
    for (const auto& [label, index] : parser.labels) {
        if (index < 0 || index > count) std::abort();
    }
    for (const auto& warning : parser.warnings) {
        if (warning.empty() || warning[0] != '(') std::abort();
    }
    SetCharsetKind(SHIFT_JIS);
    return 0;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes files of the compiled script form ("OSB") entry by entry, for tests and the game
// tool. `count` and `bytes` stay open so tests can write damaged files on purpose.
struct CompiledScriptBuilder {
    using Params = std::vector<std::pair<std::string, std::string>>;

    std::string bytes = std::string("OSB\x01\x00", 5);
    size_t countAt = 5;
    int32_t count = 0;

    CompiledScriptBuilder();
    // A little-endian 32-bit value, counted as nothing.
    CompiledScriptBuilder& Int(int32_t value);
    // A length, the text and a terminating zero byte.
    CompiledScriptBuilder& Str(const std::string& text);
    // An entry of kind 1: the label points at the next block.
    CompiledScriptBuilder& Label(const std::string& name);
    // An entry of another kind, which carries nothing further.
    CompiledScriptBuilder& Other(int32_t kind);
    // An entry of kind 0: a block with its line and parameters in the given order.
    CompiledScriptBuilder& Block(const std::string& name, int32_t line, const Params& params);
    // The file, with `count` written into its header.
    std::string Done();
};

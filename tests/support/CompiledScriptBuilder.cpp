/*
 * Builds a compiled script file in memory: the constructor reserves a zero entry count after the
 * five header bytes, each entry method appends its fields and raises count, and Done writes the
 * count in.
 */
#include "support/CompiledScriptBuilder.h"

CompiledScriptBuilder::CompiledScriptBuilder() { Int(0); }

CompiledScriptBuilder& CompiledScriptBuilder::Int(int32_t value) {
    // Lowest byte first whatever the host, so 258 is written as 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((static_cast<uint32_t>(value) >> (8 * i)) & 0xFF);
    return *this;
}

CompiledScriptBuilder& CompiledScriptBuilder::Str(const std::string& text) {
    // The length leaves out the trailing zero: "ab" gives 02 00 00 00, then 'a', 'b' and 00.
    Int(static_cast<int32_t>(text.size()));
    bytes += text;
    bytes += '\0';
    return *this;
}

CompiledScriptBuilder& CompiledScriptBuilder::Label(const std::string& name) {
    ++count;
    return Int(1).Str(name);
}

CompiledScriptBuilder& CompiledScriptBuilder::Other(int32_t kind) {
    ++count;
    return Int(kind);
}

CompiledScriptBuilder& CompiledScriptBuilder::Block(const std::string& name, int32_t line,
                                                    const Params& params) {
    ++count;
    Int(0).Str(name).Int(line).Int(static_cast<int32_t>(params.size()));
    for (const auto& [key, value] : params)
        Str(key).Str(value);
    return *this;
}

std::string CompiledScriptBuilder::Done() {
    // Overwrites the reserved zero at countAt, so the count stays correct however many entries
    // were added after construction.
    for (size_t i = 0; i < 4; ++i)
        bytes[countAt + i] = static_cast<char>((static_cast<uint32_t>(count) >> (8 * i)) & 0xFF);
    return bytes;
}

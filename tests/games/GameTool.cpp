// Makes the binary files of the end-to-end games from sources kept beside them, so no opaque
// file is committed:
//   orvante_gametool compile OUT IN [SHIFT_JIS|UTF-8]
//     parses the tag script IN as the engine does and writes its blocks and labels to OUT in
//     the compiled form, then reads OUT back with the engine's reader and fails unless the
//     same blocks and labels come out;
//   orvante_gametool pack OUT FOLDER [VERSION [INDEX_KEY]]
//     writes every file below FOLDER into the pack OUT (entry names relative to FOLDER, with
//     "\" between folders, as the file system names them); VERSION 0-9 (6 when absent);
//     INDEX_KEY is the 40 hexadecimal digits that scramble the index of versions 3, 5, 7, 9.
// Relative paths are taken from the current folder, where the parser also finds "tag.ini".
// The exit status is 0 on success, 1 on failure and 2 for a bad command line.

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CharsetKind.h"
#include "core/FileSystem.h"
#include "platform/posix/PosixFileSystem.h"
#include "script/OrvanteParser.h"
#include "script/ScriptLibrary.h"
#include "support/CompiledScriptBuilder.h"
#include "support/PackBuilder.h"

namespace {

bool ReadBytes(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return in.bad();
}

bool WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out;
}

bool Fail(const std::string& message) {
    std::fprintf(stderr, "orvante_gametool: %s\n", message.c_str());
    return true;
}

// The labels in the order the file lists them: each one just before the block it names.
std::vector<std::pair<int, std::string>> LabelsInFileOrder(const COrvanteParser::LabelTable& labels) {
    std::vector<std::pair<int, std::string>> ordered;
    for (const auto& [name, index] : labels)
        ordered.emplace_back(index, name);
    std::sort(ordered.begin(), ordered.end());
    return ordered;
}

std::string WriteCompiled(const COrvanteParser::BlockList& blocks, const COrvanteParser::LabelTable& labels) {
    CompiledScriptBuilder builder;
    const auto ordered = LabelsInFileOrder(labels);
    auto label = ordered.begin();
    for (size_t index = 0; index <= blocks.size(); ++index) {
        for (; label != ordered.end() && label->first == static_cast<int>(index); ++label)
            builder.Label(label->second);
        if (index == blocks.size()) break;
        const CScriptBlock& block = *blocks[index];
        builder.Block(block.name, block.line,
                      CompiledScriptBuilder::Params(block.params.begin(), block.params.end()));
    }
    return builder.Done();
}

bool SameScript(const COrvanteParser::BlockList& a, const COrvanteParser::BlockList& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!a[i]->Equals(*b[i])) return false;
    return true;
}

bool Compile(const std::string& out, const std::string& in, CharsetKind kind) {
    std::string text;
    if (ReadBytes(in, text)) return Fail("cannot read " + in);
    SetCharsetKind(kind);
    COrvanteParser parser;
    parser.SetText(text.c_str());
    parser.Parse();
    for (const auto& warning : parser.warnings)
        std::fprintf(stderr, "%s%s\n", in.c_str(), warning.c_str());

    // Labels past every block can only be written at the end: the loader counts them there.
    for (const auto& [name, index] : parser.labels) {
        if (index < 0 || index > static_cast<int>(parser.blocks.size()))
            return Fail("label " + name + " points outside the file");
    }
    const std::string compiled = WriteCompiled(parser.blocks, parser.labels);

    CScriptLibrary::BlockList blocks;
    CScriptLibrary::LabelTable labels;
    ReadCompiledScript(reinterpret_cast<const uint8_t*>(compiled.data()), compiled.size(), blocks, labels);
    if (!IsCompiledScript(reinterpret_cast<const uint8_t*>(compiled.data()), compiled.size()) ||
        !SameScript(blocks, parser.blocks) || labels != parser.labels) {
        return Fail("the compiled form of " + in + " does not read back as the same script");
    }
    if (WriteBytes(out, compiled)) return Fail("cannot write " + out);
    return false;
}

bool ParseKey(const std::string& hex, std::array<uint8_t, 20>& key) {
    if (hex.size() != 40) return true;
    for (size_t i = 0; i < 20; ++i) {
        unsigned value = 0;
        if (std::sscanf(hex.substr(2 * i, 2).c_str(), "%2x", &value) != 1) return true;
        key[i] = static_cast<uint8_t>(value);
    }
    return hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos;
}

bool Pack(const std::string& out, const std::string& folder, const PackBuildOptions& options) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (!fs::is_directory(folder, error)) return Fail(folder + " is no folder");
    PackEntries entries;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file()) continue;
        std::string name = fs::relative(it->path(), folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
        std::string bytes;
        if (ReadBytes(it->path().string(), bytes)) return Fail("cannot read " + it->path().string());
        entries.emplace_back(std::move(name), std::move(bytes));
    }
    if (error) return Fail("cannot list " + folder + ": " + error.message());
    std::sort(entries.begin(), entries.end());
    if (WriteBytes(out, BuildPack(entries, options))) return Fail("cannot write " + out);
    return false;
}

int Usage() {
    std::fprintf(stderr, "usage: orvante_gametool compile OUT IN [SHIFT_JIS|UTF-8]\n"
                         "       orvante_gametool pack OUT FOLDER [VERSION [INDEX_KEY]]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (args.size() < 3) return Usage();
    // The parser opens "tag.ini" through the engine's file lookup.
    SetFileSystem(std::make_shared<CPosixFileSystem>());
    bool failed = false;
    if (args[0] == "compile" && args.size() <= 4) {
        const std::string charset = args.size() == 4 ? args[3] : "SHIFT_JIS";
        if (charset != "SHIFT_JIS" && charset != "UTF-8") return Usage();
        failed = Compile(args[1], args[2], charset == "UTF-8" ? UTF_8 : SHIFT_JIS);
    } else if (args[0] == "pack" && args.size() <= 5) {
        PackBuildOptions options;
        if (args.size() >= 4) {
            const std::string& version = args[3];
            if (version.size() != 1 || version[0] < '0' || version[0] > '9') return Usage();
            options.version = version[0] - '0';
        }
        if (args.size() == 5 && ParseKey(args[4], options.indexKey)) return Usage();
        failed = Pack(args[1], args[2], options);
    } else {
        return Usage();
    }
    SetFileSystem(nullptr);
    return failed ? 1 : 0;
}

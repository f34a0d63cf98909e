// Makes the binary files of the end-to-end games from sources kept beside them, so no opaque
// file is committed:
//   orvante_gametool compile OUT IN [SHIFT_JIS|UTF-8]
//     parses the tag script IN as the engine does and writes its blocks and labels to OUT in
//     the compiled form, then reads OUT back with the engine's reader and fails unless the
//     same blocks and labels come out;
//   orvante_gametool fill OUT WIDTH HEIGHT RRGGBB
//     writes an opaque PNG of one colour (hexadecimal red, green, blue);
//   orvante_gametool compare GOLDEN PRODUCED [TOLERANCE]
//     reads both PNGs with the engine's reader and fails unless they have the same size and
//     every channel (red, green, blue, alpha; 255 for pictures without alpha, gray for gray
//     ones) of every pixel is within TOLERANCE (2 when absent) of the golden; the failure
//     names the first differing pixel, both values, and how many pixels differ.
// Relative paths are taken from the current folder, where the parser also finds "tag.ini".
// The exit status is 0 on success, 1 on failure and 2 for a bad command line.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CharsetKind.h"
#include "core/File.h"
#include "core/FileSystem.h"
#include "media/Png.h"
#include "media/Surface.h"
#include "platform/posix/PosixFileSystem.h"
#include "script/OrvanteParser.h"
#include "script/ScriptLibrary.h"
#include "support/CompiledScriptBuilder.h"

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

// A PNG read as the engine reads it; null when it cannot be.
SurfacePtr ReadPng(const std::string& path) {
    auto file = std::make_shared<CFile>();
    auto surface = std::make_shared<CSurface>();
    file->SetNameCharset(UTF_8); // the command line's paths
    if (file->Open(path) || CPng().Load(surface, file)) return nullptr;
    return surface;
}

// Red, green, blue and alpha of a pixel of any of the surface formats.
std::array<int, 4> Channels(ISurface& surface, int x, int y) {
    const uint8_t* row = surface.GetRow(y);
    if (surface.GetFormat() == SURFACE_A8) return {row[x], row[x], row[x], 255};
    const uint8_t* p = row + 4 * x; // blue, green, red, alpha
    return {p[2], p[1], p[0], surface.GetFormat() == SURFACE_RGB32 ? 255 : p[3]};
}

std::string Describe(const std::array<int, 4>& c) {
    return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ", " +
           std::to_string(c[3]) + ")";
}

bool Compare(const std::string& golden, const std::string& produced, int tolerance) {
    const SurfacePtr expected = ReadPng(golden);
    if (!expected) return Fail("cannot read the golden picture " + golden + " as a PNG");
    const SurfacePtr actual = ReadPng(produced);
    if (!actual) return Fail("cannot read the picture " + produced + " as a PNG");
    const auto size = [](ISurface& s) {
        return std::to_string(s.GetWidth()) + " x " + std::to_string(s.GetHeight());
    };
    if (expected->GetWidth() != actual->GetWidth() || expected->GetHeight() != actual->GetHeight())
        return Fail(produced + " is " + size(*actual) + " pixels, its golden " + golden + " " +
                    size(*expected));
    int64_t differing = 0;
    std::string first;
    for (int y = 0; y < expected->GetHeight(); ++y) {
        for (int x = 0; x < expected->GetWidth(); ++x) {
            const auto want = Channels(*expected, x, y);
            const auto got = Channels(*actual, x, y);
            bool same = true;
            for (size_t c = 0; c < 4; ++c)
                same = same && std::abs(want[c] - got[c]) <= tolerance;
            if (same) continue;
            if (differing++ == 0) {
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): golden RGBA " +
                        Describe(want) + ", produced " + Describe(got);
            }
        }
    }
    if (differing == 0) return false;
    const int64_t all = int64_t(expected->GetWidth()) * expected->GetHeight();
    return Fail(produced + ": " + std::to_string(differing) + " of " + std::to_string(all) +
                " pixels differ from " + golden + " by more than " + std::to_string(tolerance) +
                " in a channel; the first at " + first);
}

bool Fill(const std::string& out, int width, int height, uint32_t rgb) {
    auto surface = std::make_shared<CSurface>();
    if (surface->Create(width, height, SURFACE_RGB32, 0)) return Fail("cannot make a picture");
    surface->Fill(int(0xFF000000u | rgb));
    PngWriteBuffer buffer;
    if (CPng().Save(surface, buffer, -1)) return Fail("cannot encode " + out);
    if (WriteBytes(out, std::string(reinterpret_cast<const char*>(buffer.data.get()), size_t(buffer.size))))
        return Fail("cannot write " + out);
    return false;
}

// A whole decimal number from 1 to 9999; 0 when the text is not one.
int ParseSide(const std::string& text) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    return std::stoi(text);
}

int Usage() {
    std::fprintf(stderr, "usage: orvante_gametool compile OUT IN [SHIFT_JIS|UTF-8]\n"
                         "       orvante_gametool fill OUT WIDTH HEIGHT RRGGBB\n"
                         "       orvante_gametool compare GOLDEN PRODUCED [TOLERANCE]\n");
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
    } else if (args[0] == "fill" && args.size() == 5) {
        const int width = ParseSide(args[2]);
        const int height = ParseSide(args[3]);
        const std::string& colour = args[4];
        if (width < 1 || height < 1 || colour.size() != 6 ||
            colour.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return Usage();
        failed = Fill(args[1], width, height, uint32_t(std::stoul(colour, nullptr, 16)));
    } else if (args[0] == "compare" && args.size() <= 4) {
        int tolerance = 2;
        if (args.size() == 4) {
            const std::string& text = args[3];
            if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
                return Usage();
            tolerance = std::stoi(text);
        }
        failed = Compare(args[1], args[2], tolerance);
    } else {
        return Usage();
    }
    SetFileSystem(nullptr);
    return failed ? 1 : 0;
}

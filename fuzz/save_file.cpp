// Reads arbitrary bytes as a save file (header, version, raw size, zlib stream) and, when they
// are one, reads its archive as global and as system data. What was read, written again as a
// global-data file, must read back to the same marks and variables.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "save/SaveData.h"
#include "save/SaveFile.h"

namespace {

struct Read {
    CSaveData::ReadMarks marks;
    COrvanteVariables variables{UTF_8};
    CSerializer::StringMap globals;
};

void Fill(CSerializer& archive, Read& out) {
    CSaveData::ReadGlobalData(archive, out.marks, out.variables);
    CSaveData::ReadSystemData(archive, out.variables);
    for (const auto& [name, value] : out.variables.Entries())
        if (name.starts_with("g.")) out.globals.emplace(name, value.ToString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    save_file::Contents contents;
    std::string error;
    if (save_file::Decode(data, size, contents, error)) return 0;
    Read first;
    Fill(*contents.archive, first);

    CSerializer again;
    CSaveData::WriteGlobalData(again, first.marks, first.variables);
    std::vector<uint8_t> file;
    if (save_file::Encode(*again.Finish(), 'G', file, error)) __builtin_trap();
    save_file::Contents reread;
    if (save_file::Decode(file.data(), file.size(), reread, error)) __builtin_trap();
    Read second;
    Fill(*reread.archive, second);
    if (second.marks != first.marks || second.globals != first.globals) __builtin_trap();
    return 0;
}

// Reads arbitrary bytes as the archive of the global data (read marks and "g." variables) and
// of the system data ("s." variables), as the TABLE form that save files hold and as the
// INLINE form of the oldest ones. A TABLE read, written again, must read back the same.
#include <cstddef>
#include <cstdint>

#include "save/SaveData.h"

namespace {

void ReadBoth(CSerializer& archive, CSaveData::ReadMarks& marks, COrvanteVariables& variables) {
    CSaveData::ReadGlobalData(archive, marks, variables);
    CSaveData::ReadSystemData(archive, variables);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const MemoryPtr input = MakeMemory(data, static_cast<uint32_t>(size));
    {
        CSerializer archive;
        CSaveData::ReadMarks marks;
        COrvanteVariables variables(UTF_8);
        if (!archive.Open(INLINE, input)) ReadBoth(archive, marks, variables);
    }
    CSerializer archive;
    if (archive.OpenForRead(input)) return 0;
    CSaveData::ReadMarks marks;
    COrvanteVariables variables(UTF_8);
    ReadBoth(archive, marks, variables);

    CSerializer written;
    CSaveData::WriteGlobalData(written, marks, variables);
    CSerializer reader;
    if (reader.OpenForRead(written.Finish())) __builtin_trap();
    CSaveData::ReadMarks marksAgain;
    COrvanteVariables variablesAgain(UTF_8);
    CSaveData::ReadGlobalData(reader, marksAgain, variablesAgain);
    if (marksAgain != marks) __builtin_trap();
    for (const auto& [name, value] : variables.Entries())
        if (name.starts_with("g.") && variablesAgain.GetString(name) != value.ToString()) __builtin_trap();
    return 0;
}

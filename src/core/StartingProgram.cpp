#include "core/StartingProgram.h"

#include <atomic>

namespace {

std::atomic<ProgramStartHook> beginHook{nullptr};
std::atomic<ProgramStartHook> endHook{nullptr};
// Only the outermost start on a thread changes its signals, and only it puts them back.
thread_local int depth = 0;
thread_local bool began = false;

} // namespace

void SetProgramStartHooks(ProgramStartHook begin, ProgramStartHook end) {
    endHook.store(end);
    beginHook.store(begin);
}

CStartingProgram::CStartingProgram() {
    if (depth++ > 0) return;
    if (const ProgramStartHook begin = beginHook.load()) {
        begin();
        began = true;
    }
}

CStartingProgram::~CStartingProgram() {
    if (--depth > 0 || !began) return;
    began = false;
    if (const ProgramStartHook end = endHook.load()) end();
}

#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "shell/SystemServices.h"

// Starting programs on Linux with posix_spawn and an argument vector: no command interpreter
// ever sees the texts, so quotes, blanks and shell characters in them mean nothing. URLs and
// documents go to the desktop's opener (xdg-open). Children start in the game folder with the
// default signal handling. Children that nobody waits for are reaped at the next launch and
// when this object goes, so they never linger as zombies for long.
class CPosixProgramLauncher : public IProgramLauncher {
public:
    // `workingFolder`: where children start (a system path); `opener`: the program that opens
    // URLs and documents (searched on the program path when it has no "/").
    explicit CPosixProgramLauncher(std::string workingFolder, std::string opener = "xdg-open");
    ~CPosixProgramLauncher() override;
    CPosixProgramLauncher(const CPosixProgramLauncher&) = delete;
    CPosixProgramLauncher& operator=(const CPosixProgramLauncher&) = delete;

    [[nodiscard]] bool Launch(Target kind, const std::string& target,
                              const std::vector<std::string>& arguments, bool wait, int* exitCode) override;

private:
    [[nodiscard]] bool Spawn(const std::string& program, const std::vector<std::string>& argv, bool wait,
                             int* exitCode);
    void ReapFinished();

    std::string workingFolder;
    std::string opener;
    std::vector<pid_t> unwaited;
};

#pragma once

#include <string>

#include "shell/SystemServices.h"

// The running program and the user's folders on Linux: the executable from /proc/self/exe,
// special folders through the XDG conventions (shell/SpecialFolders.h) and the kernel's
// release as the system version.
class CPosixSystemInfo : public ISystemInfo {
public:
    std::string GetModuleFilePath() override;
    std::string GetSpecialFolderPath(int number) override;
    // The kernel release's first two numbers: "6.1.0-13-amd64" gives 6 and 1.
    [[nodiscard]] bool GetVersion(int& major, int& minor) override;
    [[nodiscard]] bool GetEnvironment(const std::string& name, std::string& value) override;
};

// The leading "major.minor" of a release text. True when it does not start with a number.
[[nodiscard]] bool ParseReleaseVersion(const std::string& release, int& major, int& minor);

/*
 * Answers system questions on Linux through the kernel and the C library. The executable's path
 * comes from /proc/self/exe. Special folders come from the XDG user-dirs file, read under the
 * config home and handed with the environment lookup to ResolveSpecialFolder. The version is the
 * kernel release, parsed by ParseReleaseVersion. The methods that return a bool return true on
 * failure.
 */
#include "platform/posix/PosixSystemInfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "shell/SpecialFolders.h"

namespace {

std::optional<std::string> LookupEnvironment(const std::string& name) {
    // A variable that is set is returned as it is, even when empty; only an unset HOME falls back
    // to the password database.
    if (const char* value = std::getenv(name.c_str())) return std::string(value);
    // Without $HOME the password database still knows the user's home.
    if (name == "HOME") {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            return std::string(found->pw_dir);
        }
    }
    return std::nullopt;
}

std::string ReadSmallFile(const std::string& path) {
    // The user-dirs file is a few lines; anything much larger is not one.
    constexpr std::streamsize kLimit = 64 * 1024;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // Reads at most kLimit bytes, so a larger file is cut at 64 KiB, and gcount trims the string
    // to what was read. A missing file gives an empty text.
    std::string text(static_cast<size_t>(kLimit), '\0');
    in.read(text.data(), kLimit);
    text.resize(static_cast<size_t>(in.gcount()));
    return text;
}

} // namespace

std::string CPosixSystemInfo::GetModuleFilePath() {
    for (size_t size = 256; size <= 65536; size *= 2) {
        std::string path(size, '\0');
        // readlink does not add a terminator and silently truncates. A result that fills the whole
        // buffer may be cut, so the buffer doubles from 256 to 65536 bytes, and an empty path is
        // returned if even that fills.
        const ssize_t length = readlink("/proc/self/exe", path.data(), size);
        if (length < 0) return {};
        if (static_cast<size_t>(length) < size) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
    }
    return {};
}

std::string CPosixSystemInfo::GetSpecialFolderPath(int number) {
    const EnvironmentLookup environment = LookupEnvironment;
    const std::string configHome = XdgConfigHome(environment);
    const std::string userDirs =
        configHome.empty() ? std::string() : ReadSmallFile(configHome + "/user-dirs.dirs");
    return ResolveSpecialFolder(number, environment, userDirs);
}

bool CPosixSystemInfo::GetVersion(int& major, int& minor) {
    utsname names{};
    if (uname(&names) != 0) return true;
    return ParseReleaseVersion(names.release, major, minor);
}

bool ParseReleaseVersion(const std::string& release, int& major, int& minor) {
    auto readNumber = [&release](size_t& pos, int& value) {
        const size_t start = pos;
        long long number = 0;
        while (pos < release.size() && release[pos] >= '0' && release[pos] <= '9') {
            // Digits past the cap are still consumed but no longer added, which keeps the value
            // within int. A 12-digit run yields a number below 10,000,000.
            if (number < 1000000) number = number * 10 + (release[pos] - '0');
            ++pos;
        }
        value = static_cast<int>(number);
        return pos > start;
    };
    size_t pos = 0;
    int first = 0;
    int second = 0;
    // "6.1.0-13-amd64" gives 6, then the dot, then 1. "5" gives 5 and 0, and "abc" fails with
    // major and minor untouched.
    if (!readNumber(pos, first)) return true;
    if (pos < release.size() && release[pos] == '.') {
        ++pos;
        readNumber(pos, second);
    }
    major = first;
    minor = second;
    return false;
}

bool CPosixSystemInfo::GetEnvironment(const std::string& name, std::string& value) {
    const char* text = std::getenv(name.c_str());
    if (!text) return true;
    value = text;
    return false;
}

/*
 * Holds the process's set of platform back-ends in one guarded static and turns the engine's
 * requests into calls on them. SetSystemServices replaces the whole set under a mutex. Each
 * operation takes a copy through GetSystemServices and reports failure (true, or an empty text)
 * when the back-end it needs is missing. Texts in the engine's charset are converted to UTF-8
 * before they reach a back-end. SplitCommandParameters splits launch arguments, and IsUrl decides
 * whether a target goes to the desktop's opener.
 */
#include "shell/SystemServices.h"

#include <mutex>

#include "core/CharsetKind.h"
#include "core/FileSystem.h"
#include "core/SystemPath.h"
#include "core/TextEncoding.h"

namespace {

// Function-local statics are built on first use, so the lock and the set exist before any caller,
// whatever the order of static initialisation.
std::mutex& ServicesMutex() {
    static std::mutex mutex;
    return mutex;
}

SystemServices& Services() {
    static SystemServices services;
    return services;
}

// Walks whole characters of the charset, so a byte inside a multi-byte character that equals a
// slash or backslash is not taken for a separator. A zero length ends the walk with false.
bool HasSeparator(const std::string& text, CharsetKind kind) {
    const char* end = text.data() + text.size();
    for (const char* p = text.data(); p < end;) {
        const size_t n = CharLength(p, end, kind);
        if (n == 0) break;
        if (n == 1 && (*p == '\\' || *p == '/')) return true;
        p += n;
    }
    return false;
}

} // namespace

void SetSystemServices(SystemServices services) {
    std::lock_guard lock(ServicesMutex());
    Services() = std::move(services);
}

// Returns a copy, so its shared pointers keep each back-end alive for the caller even if
// SetSystemServices replaces the set meanwhile.
SystemServices GetSystemServices() {
    std::lock_guard lock(ServicesMutex());
    return Services();
}

std::string GetModuleFilePath() {
    const auto info = GetSystemServices().systemInfo;
    return info ? info->GetModuleFilePath() : std::string();
}

std::string GetSpecialFolderPath(int number) {
    const auto info = GetSystemServices().systemInfo;
    return info ? info->GetSpecialFolderPath(number) : std::string();
}

bool GetWindowsVersion(int& major, int& minor) {
    const auto info = GetSystemServices().systemInfo;
    // Without a back-end this gives true, the failure value, and major and minor are left
    // untouched.
    return info ? info->GetVersion(major, minor) : true;
}

void EnumerateFontFamilies(std::set<std::string>& names, bool trueTypeOnly, bool fixedPitchOnly,
                           bool shiftJisOnly) {
    if (const auto fonts = GetSystemServices().fonts) {
        fonts->EnumerateFamilies(names, trueTypeOnly, fixedPitchOnly, shiftJisOnly);
    }
}

bool ShellExecuteAndWait(const std::string& file, const std::string& parameters, bool wait, int* exitCode) {
    const auto launcher = GetSystemServices().launcher;
    if (!launcher || file.empty()) return true;
    const CharsetKind kind = GetCharsetKind();
    std::vector<std::string> arguments = SplitCommandParameters(parameters);
    for (auto& argument : arguments)
        argument = ToUtf8(argument, kind);
    // A URL goes to the opener alone: the split parameters are dropped.
    if (IsUrl(file))
        return launcher->Launch(IProgramLauncher::Target::OPEN, ToUtf8(file, kind), {}, wait, exitCode);

    // Relative names mean the game folder, which is the file border's current folder.
    const auto fileSystem = GetFileSystem();
    if (!fileSystem) return true;
    const std::string path = fileSystem->ToNativePath(file, kind);
    if (path.empty()) return true;
    const bool exists = fileSystem->FileExists(path, UTF_8) || fileSystem->FolderExists(path, UTF_8);
    // A name that is neither a file nor a folder there and has no separator, such as "notepad", is
    // searched on the program search path as given. "tools/x.exe" is still launched as a PATH even
    // when it does not exist.
    if (!exists && !HasSeparator(file, kind)) {
        return launcher->Launch(IProgramLauncher::Target::NAME, ToUtf8(file, kind), arguments, wait,
                                exitCode);
    }
    return launcher->Launch(IProgramLauncher::Target::PATH, path, arguments, wait, exitCode);
}

bool ShellOpen(const std::string& target) {
    const auto launcher = GetSystemServices().launcher;
    if (!launcher || target.empty()) return true;
    const CharsetKind kind = GetCharsetKind();
    if (IsUrl(target))
        return launcher->Launch(IProgramLauncher::Target::OPEN, ToUtf8(target, kind), {}, false, nullptr);
    const auto fileSystem = GetFileSystem();
    if (!fileSystem) return true;
    const std::string path = fileSystem->ToNativePath(target, kind);
    if (path.empty()) return true;
    // Unlike ShellExecuteAndWait, a path here is always handed to the opener, never run as PATH or
    // NAME.
    return launcher->Launch(IProgramLauncher::Target::OPEN, path, {}, false, nullptr);
}

std::string CallNativeFunction(const std::string& library, const std::string& function,
                               const std::string& parameter) {
    const auto libraries = GetSystemServices().nativeLibraries;
    std::string systemName;
    // The empty text stands for every failure: a missing back-end, an empty library name or
    // ToSystemSeparators returning false.
    if (!libraries || library.empty() || !ToSystemSeparators(library, GetCharsetKind(), systemName))
        return {};
    return libraries->Call(systemName, function, parameter);
}

void FreeLoadedLibraries() {
    if (const auto libraries = GetSystemServices().nativeLibraries) libraries->FreeAll();
}

bool SetClipboardText(const std::string& text) {
    const auto clipboard = GetSystemServices().clipboard;
    return clipboard ? clipboard->SetText(text) : true;
}

std::vector<std::string> SplitCommandParameters(const std::string& parameters) {
    const CharsetKind kind = GetCharsetKind();
    std::vector<std::string> arguments;
    std::string current;
    bool started = false;
    bool quoted = false;
    const char* const end = parameters.data() + parameters.size();
    for (const char* p = parameters.data(); p < end;) {
        const size_t n = CharLength(p, end, kind);
        if (n == 0) break;
        // A multi-byte character becomes a byte that none of the tests below match, so it is
        // copied whole into the current argument.
        const char c = n == 1 ? *p : '\x80';
        // With three backslashes before a quote, x\\\"y gives one backslash and a literal quote,
        // x\"y. With two, it gives one backslash and the quote then toggles quoting.
        if (c == '\\') {
            const char* q = p;
            while (q < end && *q == '\\')
                ++q;
            const size_t count = static_cast<size_t>(q - p);
            if (q < end && *q == '"') {
                current.append(count / 2, '\\');
                if (count % 2 == 1) {
                    current += '"';
                    ++q;
                }
            } else {
                current.append(count, '\\');
            }
            started = true;
            p = q;
            continue;
        }
        // started is set by any quote, so "" on its own yields one empty argument.
        if (c == '"') {
            if (quoted && p + 1 < end && p[1] == '"') {
                current += '"';
                p += 2;
                started = true;
                continue;
            }
            quoted = !quoted;
            started = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (started) arguments.push_back(std::move(current));
            current.clear();
            started = false;
        } else {
            current.append(p, n);
            started = true;
        }
        p += n;
    }
    if (started) arguments.push_back(std::move(current));
    return arguments;
}

bool IsUrl(const std::string& text) {
    const size_t colon = text.find(':');
    // At least two characters must come before the colon, so a drive letter such as "C:" is never
    // a scheme.
    if (colon == std::string::npos || colon < 2) return false;
    auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(text[0])) return false;
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

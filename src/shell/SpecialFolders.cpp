/*
 * Resolves a folder number to a path following the XDG base-directory and user-dirs conventions.
 * Environment variables give the base folders, the text of a user-dirs file gives the user
 * folders, and home-relative defaults cover what is missing. Paths come back absolute and without
 * a trailing slash, except "/" itself. An empty string means no folder: an unlisted number, or a
 * HOME that is unset, empty or relative.
 */
#include "shell/SpecialFolders.h"

namespace {

std::string WithoutTrailingSeparators(std::string path) {
    // The size > 1 test keeps "/" itself. For example, "/home/u//" becomes "/home/u", and "///"
    // becomes "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// base + child, where child starts with "/" and base is an absolute folder ("/" included).
std::string Join(const std::string& base, std::string_view child) {
    // An empty base, meaning no usable home, gives no path rather than one under the root.
    if (base.empty()) return base;
    // At the root, "/" plus "/x" would double the slash, so the child alone is the path, or "/"
    // when the child is empty.
    return base == "/" ? std::string(child.empty() ? "/" : child) : base + std::string(child);
}

std::string Home(const EnvironmentLookup& environment) {
    const auto home = environment("HOME");
    // A relative or empty HOME counts as none, so every home-based folder comes out empty.
    if (!home || home->empty() || home->front() != '/') return {};
    return WithoutTrailingSeparators(*home);
}

// An XDG base variable: its value when absolute, else home + fallback.
std::string BaseFolder(const EnvironmentLookup& environment, const char* variable, const char* fallback) {
    const auto value = environment(variable);
    if (value && !value->empty() && value->front() == '/') return WithoutTrailingSeparators(*value);
    return Join(Home(environment), fallback);
}

// The value between the double quotes of a user-dirs line, with backslash escapes undone.
std::optional<std::string> Unquote(std::string_view text) {
    if (text.empty() || text.front() != '"') return std::nullopt;
    std::string value;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') return value;
        // A backslash takes the next character as it is, so an escaped quote does not end the
        // value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i];
    }
    // Without a closing quote, the line counts as having no value.
    return std::nullopt;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

std::string UserDir(const EnvironmentLookup& environment, std::string_view userDirsText, const char* key,
                    const char* fallback) {
    const std::string home = Home(environment);
    if (home.empty()) return {};
    // Only a user-dirs entry with an absolute or $HOME-based path counts; otherwise the default
    // name under home is used.
    if (auto found = FindXdgUserDir(userDirsText, key, home)) return *found;
    return Join(home, fallback);
}

} // namespace

std::optional<std::string> FindXdgUserDir(std::string_view userDirsText, std::string_view key,
                                          const std::string& home) {
    std::optional<std::string> result;
    size_t start = 0;
    while (start < userDirsText.size()) {
        size_t end = userDirsText.find('\n', start);
        if (end == std::string_view::npos) end = userDirsText.size();
        const std::string_view line = TrimBlanks(userDirsText.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || TrimBlanks(line.substr(0, equals)) != key) continue;
        const auto value = Unquote(TrimBlanks(line.substr(equals + 1)));
        if (!value) continue;
        // A later line replaces an earlier one, as when the file is sourced by a shell.
        if (*value == "$HOME" || value->starts_with("$HOME/")) {
            // substr(5) drops "$HOME" and keeps the slash after it. "$HOME/Music" becomes home +
            // "/Music", and "$HOME" alone becomes home. A relative or empty value leaves any
            // earlier result in place.
            result = WithoutTrailingSeparators(Join(home, std::string_view(*value).substr(5)));
        } else if (!value->empty() && value->front() == '/') {
            result = WithoutTrailingSeparators(*value);
        }
    }
    return result;
}

std::string XdgConfigHome(const EnvironmentLookup& environment) {
    return BaseFolder(environment, "XDG_CONFIG_HOME", "/.config");
}

std::string ResolveSpecialFolder(int number, const EnvironmentLookup& environment,
                                 std::string_view userDirsText) {
    // The data folder is worked out only when a case below calls this.
    auto data = [&] { return BaseFolder(environment, "XDG_DATA_HOME", "/.local/share"); };
    switch (number) {
    // Several numbers share one folder, and the default case gives an empty path for every number
    // not listed.
    case 0:
    case 16:
    case 25: return UserDir(environment, userDirsText, "XDG_DESKTOP_DIR", "/Desktop");
    case 5:
    case 46: return UserDir(environment, userDirsText, "XDG_DOCUMENTS_DIR", "/Documents");
    case 13:
    case 53: return UserDir(environment, userDirsText, "XDG_MUSIC_DIR", "/Music");
    case 14:
    case 55: return UserDir(environment, userDirsText, "XDG_VIDEOS_DIR", "/Videos");
    case 39:
    case 54: return UserDir(environment, userDirsText, "XDG_PICTURES_DIR", "/Pictures");
    case 21:
    case 45: return UserDir(environment, userDirsText, "XDG_TEMPLATES_DIR", "/Templates");
    case 26:
    case 28:
    case 35: return data();
    case 2:
    case 23: return Join(data(), "/applications");
    case 20: return Join(data(), "/fonts");
    case 7:
    // Autostart lies under the config folder, not the data folder, and it is empty when neither
    // XDG_CONFIG_HOME nor HOME is absolute.
    case 24: return Join(XdgConfigHome(environment), "/autostart");
    case 32: return BaseFolder(environment, "XDG_CACHE_HOME", "/.cache");
    case 40: return Home(environment);
    default: return {};
    }
}

#pragma once

#include <functional>
#include <string>
#include <string_view>

// Messages of the core services. They go to a process-wide sink: standard error until the
// engine installs its own log, which shows them in the game's encoding. Texts are UTF-8, the
// paths in them as a person reads them (system paths).
enum LogLevel : int {
    LOG_ERROR = 1,
    LOG_WARNING = 2,
    LOG_INFO = 3,
};

using LogSink = std::function<void(LogLevel, const std::string&)>;
// Whether the sink shows lines of a level; called on the thread that asks (IsLogged).
using LogLevelCheck = std::function<bool(LogLevel)>;

void LogMessage(LogLevel level, const std::string& text);
// Installs a sink, with what it shows; an empty function restores standard error. Without a
// check every level counts as shown.
void SetLogSink(LogSink sink, LogLevelCheck shows = {});
// Whether a line of `level` would be shown now: for a line whose words cost a look at the disk,
// which is then made only where someone reads them. Standard error shows every level.
bool IsLogged(LogLevel level);

// One line "orvante: CAPTION: TEXT" on standard error, whatever the log does: for what the
// player must learn even when the game logs nothing (start-up errors, a lost save at exit).
void WriteStandardError(const std::string& caption, const std::string& text);
// That line as written, with its line end: for a line prepared now and written later.
std::string StandardErrorLine(const std::string& caption, const std::string& text);

/*
 * Routes each message to the installed sink or, without one, to standard error under a level
 * caption. The sink and its level check are process-wide and guarded by one mutex. Readers copy
 * them under the lock and call the copies after releasing it, so a sink may itself log or install
 * another sink without deadlocking.
 */
#include "core/Log.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace {
std::mutex sinkMutex;
LogSink& Sink() {
    static LogSink sink;
    return sink;
}
LogLevelCheck& Shows() {
    static LogLevelCheck shows;
    return shows;
}
} // namespace

void LogMessage(LogLevel level, const std::string& text) {
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = Sink();
    }
    if (sink) {
        sink(level, text);
        return;
    }
    static const char* const names[] = {"", "エラー", "警告", "情報"};
    // Levels outside 1 to 3 get the caption "ログ"; the empty first name is never chosen.
    const char* name = (level >= LOG_ERROR && level <= LOG_INFO) ? names[level] : "ログ";
    WriteStandardError(name, text);
}

void WriteStandardError(const std::string& caption, const std::string& text) {
    std::fputs(StandardErrorLine(caption, text).c_str(), stderr);
    std::fflush(stderr);
}

std::string StandardErrorLine(const std::string& caption, const std::string& text) {
    return "orvante: " + caption + ": " + text + "\n";
}

void SetLogSink(LogSink sink, LogLevelCheck shows) {
    std::lock_guard lock(sinkMutex);
    Sink() = std::move(sink);
    Shows() = Sink() ? std::move(shows) : LogLevelCheck();
}

bool IsLogged(LogLevel level) {
    LogLevelCheck shows;
    {
        std::lock_guard lock(sinkMutex);
        shows = Shows();
    }
    return !shows || shows(level);
}

#include <cstdio>
#include <string>

#include "core/StopRequest.h"
#include "core/TextEncoding.h"
#include "engine/Orvante.h"
#include "lua/Lua.h"
#include "script/OrvanteParser.h"

namespace {

// printf into a text, cut to at most `limit` bytes at a character boundary of `kind`.
std::string FormatCut(const std::string& format, va_list args, size_t limit, CharsetKind kind) {
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format.c_str(), copy);
    va_end(copy);
    if (needed <= 0) return {};
    std::string text(static_cast<size_t>(needed) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format.c_str(), args);
    text.resize(static_cast<size_t>(needed));
    if (text.size() <= limit) return text;
    // Whole characters only: a character that would reach past the limit goes entirely.
    const char* begin = text.data();
    const char* end = begin + text.size();
    size_t kept = 0;
    while (kept < limit) {
        const size_t length = CharLength(begin + kept, end, kind);
        if (length == 0 || kept + length > limit) break;
        kept += length;
    }
    text.resize(kept);
    return text;
}

void WriteStandardOutput(const std::string& line, bool utf8) {
    const std::string text = utf8 ? line : SjisToUtf8(line);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

} // namespace

void COrvante::SetConsoleWriter(ConsoleWriter writer) { consoleWriter = std::move(writer); }

void COrvante::PublishLogLevel() { SetStopLogLevel(debugMode == 1 ? debugLevel : 0); }

void COrvante::WriteLogLine(int level, std::string line, const char* format, va_list args) {
    (void)level;
    line += FormatCut(SystemMessage(format, utf8Mode), args, kLogBufferSize - 1, utf8Mode);
    // Lines that the log filter itself causes (a tag it runs) pass unfiltered: asking it again
    // would recurse until Lua gave up and the filter was dropped.
    if (!inLogFilter && lua && lua->HasFilter(CLua::Filter::LOG)) {
        int result = 0;
        inLogFilter = true;
        const bool failed = lua->ApplyLogFilter(line, result);
        inLogFilter = false;
        if (failed) {
            // The binding has dropped the filter: this line and the filtered one are written.
            Log(lua->FailureLevel(), "[Lua] LogFilter: %s", lua->ResultText().c_str());
        } else if (result != 0) {
            return;
        }
    }
    line += '\n';
    WriteConsole(line);
}

void COrvante::LogV(int level, const char* format, va_list args) {
    if (debugMode == 0 || debugLevel < level) return;
    WriteLogLine(level, std::string(2 * callStack.size(), ' '), format, args);
}

void COrvante::ScriptErrorV(int level, const CScriptBlock& block, const char* format, va_list args) {
    if (level <= 1) ++scriptErrorCount;
    if (debugMode == 0 || debugLevel < level) return;
    std::string line(2 * callStack.size(), ' ');
    if (block.line > 0) {
        line += caret.file + "(" + std::to_string(block.line) + "): ";
    } else if (block.line < 0 && !block.file.empty()) {
        line += block.file + "(" + std::to_string(-static_cast<int64_t>(block.line)) + "): ";
    }
    line += ToLoggedTagText(block) + " ";
    WriteLogLine(level, std::move(line), format, args);
}

void COrvante::WriteConsole(const std::string& line) {
    if (debugMode == 1) {
        if (consoleWriter) {
            consoleWriter(line);
        } else {
            WriteStandardOutput(line, IsUtf8());
        }
    } else if (debugMode == 2) {
        traceBuffer += line;
        if (traceBuffer.size() > kMaxTraceBytes) {
            // Without a debugger link to take them, the oldest whole lines give way.
            size_t cut = traceBuffer.size() - kMaxTraceBytes;
            const size_t lineEnd = traceBuffer.find('\n', cut);
            cut = lineEnd == std::string::npos ? traceBuffer.size() : lineEnd + 1;
            traceBuffer.erase(0, cut);
        }
    }
}

void COrvante::ReportError(const CScriptBlock& block, const char* utf8Message) {
    ScriptError(1, block, "%s", SystemMessage(utf8Message, utf8Mode).c_str());
}

#include "script/OrvanteParser.h"

#include <cstring>

#include "core/File.h"
#include "core/Memory.h"
#include "core/PackFile.h"
#include "core/TextEncoding.h"
#include "core/TextHelpers.h"

namespace {

// The system's warnings (written here in UTF-8; see SystemMessage).
constexpr std::string_view kLineTagNoIni =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルが見つからないため、無視されます。";
constexpr std::string_view kLineTagMissingName =
    "スクリプト内にラインタグを見つけましたが、タグ設定ファイルに該当のタグの設定が見つからないか、不足してい"
    "るため、無視されます。";
constexpr std::string_view kElseifWithoutIf = "elseif に対応する if が見つかりません。";
constexpr std::string_view kElseifAfterElse = "else の次に elseif がきています。";
constexpr std::string_view kElseWithoutIf = "else に対応する if が見つかりません。";
constexpr std::string_view kElseAfterElse = "else の次に else がきています。";
constexpr std::string_view kEndifWithoutIf = "/if に対応する if が見つかりません。";
constexpr std::string_view kEndloopWithoutLoop = "/loop に対応する loop が見つかりません。";
constexpr std::string_view kIfWithoutEndif = "if に対応する /if が見つかりません。";
constexpr std::string_view kLoopWithoutEndloop = "loop に対応する /loop が見つかりません。";
constexpr std::string_view kBadScpsupportMode = "&scpsupport modeパラメータが不正です。";
constexpr std::string_view kUnknownDirectiveHead = "未知のプリプロセッサ ";
constexpr std::string_view kUnknownDirectiveTail = " が見つかりました。無視されます。";

constexpr std::string_view kLuaClose = "[/lua]";

bool IsJumpCarrier(const std::string& name) {
    return name == "if" || name == "elseif" || name == "loop" || name == kJumpBlockName;
}

} // namespace

std::string SystemMessage(std::string_view utf8, CharsetKind kind) {
    return kind == SHIFT_JIS ? Utf8ToSjis(utf8) : std::string(utf8);
}

void SetMissingJumpTargets(COrvanteParser::BlockList& blocks) {
    const std::string end = std::to_string(blocks.size());
    for (auto& block : blocks) {
        if (block && IsJumpCarrier(block->name) && !block->HasParam(kJumpTargetKey)) {
            block->params[kJumpTargetKey] = end;
        }
    }
}

COrvanteParser::COrvanteParser() {
    singleCharCommands = {'@'};
    lineCommandHeads = {'*'};
    tagBrackets = {{'[', ']'}};
    lineComments = {"//", ";"};
    blockComments = {{"/*", "*/"}};
    lettersStartLineCommands = true;
    escapeChar = '\\';

    COrvantePackFile file;
    if (!file.Open("tag.ini")) {
        if (const MemoryPtr memory = ReadWholeFile(file)) {
            lineTagIni = MakeIni();
            lineTagIni->Parse(
                std::string_view(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize()));
        }
    }
}

std::string COrvanteParser::Message(std::string_view utf8) const { return SystemMessage(utf8, encoding); }

void COrvanteParser::AddWarning(const std::string& message) { AddWarningAt(lineNumber, message); }

void COrvanteParser::AddWarningAt(int line, const std::string& message) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on a chain of string additions.
    std::string warning = "(";
    warning += std::to_string(line);
    warning += "): ";
    warning += message;
    warnings.push_back(std::move(warning));
}

CScriptBlock& COrvanteParser::AddBlock(std::string name, Params parameters, int line) {
    auto block = std::make_unique<CScriptBlock>(std::move(name), line);
    block->params = std::move(parameters);
    blocks.push_back(std::move(block));
    return *blocks.back();
}

void COrvanteParser::AddJump() { AddBlock(kJumpBlockName, {}, 0); } // jumps have no source line

void COrvanteParser::SetJumpTarget(int block, int target) {
    if (block >= 0 && block < NextIndex()) blocks[block]->params[kJumpTargetKey] = std::to_string(target);
}

void COrvanteParser::Parse() {
    // Growing the label table step by step rehashes every label again and again; a script
    // seldom has more than one label per few hundred bytes, so room for that many is made
    // up front.
    if (!inserting) labels.reserve(std::strlen(textStart) / 256);
    CScriptParser::Parse();
    if (!inserting) CloseOpenBlocks();
}

void COrvanteParser::CloseOpenBlocks() {
    // What the missing closing tags would have done at the end of the file: a false
    // condition and every branch's closing jump continue after the last block, so the run
    // ends the file rather than starting it again. Only the open blocks are touched.
    const int end = NextIndex();
    for (size_t i = 0; i < ifStack.size(); ++i) {
        AddWarningAt(ifLines[i], Message(kIfWithoutEndif));
        if (ifStack[i] != -1) SetJumpTarget(ifStack[i], end);
        for (int jump : ifEndJumps[i])
            SetJumpTarget(jump, end);
    }
    for (int loop : loopStack) {
        AddWarningAt(blocks[loop]->line, Message(kLoopWithoutEndloop));
        SetJumpTarget(loop, end);
    }
    for (int jump : targetlessJumps)
        SetJumpTarget(jump, end);
    ifStack.clear();
    ifEndJumps.clear();
    ifLines.clear();
    loopStack.clear();
    targetlessJumps.clear();
}

void COrvanteParser::ParseInsertedText(const std::string& text) {
    if (inserting || text.empty()) return;
    const char* savedStart = textStart;
    const char* savedCursor = cursor;
    const int savedLineHead = lineHead;
    const char* savedRunStart = runStart;
    textStart = text.c_str();
    cursor = textStart;
    lineHead = 1; // labels and line commands at the start of the insertion are recognised
    inserting = true;
    Parse();
    inserting = false;
    textStart = savedStart;
    cursor = savedCursor;
    lineHead = savedLineHead;
    runStart = savedRunStart;
}

// ---------------------------------------------------------------- hooks

void COrvanteParser::OnSingleCharCommand(char command) { AddBlock(std::string(1, command), {}, lineNumber); }

void COrvanteParser::OnLineCommand(char head, const std::string& name, const Arguments& arguments) {
    if (head == '*') {
        labels[name] = NextIndex(); // a later definition wins
        return;
    }
    Params parameters;
    if (!arguments.empty()) {
        if (!lineTagIni) {
            AddWarning(Message(kLineTagNoIni));
            return;
        }
        for (size_t i = 0; i < arguments.size(); ++i) {
            std::string key = lineTagIni->GetValue(name, std::to_string(i));
            if (key.empty()) {
                AddWarning(Message(kLineTagMissingName));
                return;
            }
            parameters[std::move(key)] = arguments[i];
        }
    }
    OnTag('[', ']', name, std::move(parameters));
}

void COrvanteParser::ReadText() {
    runStart = cursor;
    CScriptParser::ReadText();
}

void COrvanteParser::OnText(const std::string& run) {
    // Leading blanks go, unless an escaped blank in the source says where the text begins.
    size_t blanks = 0;
    const char* source = runStart != nullptr ? runStart : "";
    while (source[blanks] == ' ')
        ++blanks;
    size_t keep = 0;
    if (source[blanks] == escapeChar && source[blanks + 1] == ' ') {
        keep = blanks;
    } else {
        while (keep < run.size() && run[keep] == ' ')
            ++keep;
    }
    if (keep >= run.size()) return;
    Params parameters;
    parameters.emplace("data", run.substr(keep));
    AddBlock("print", std::move(parameters), lineNumber);
}

void COrvanteParser::OnLineHead() { ParseInsertedText(lineHeadText); }

void COrvanteParser::OnBlankLine() { ParseInsertedText(blankLineText); }

void COrvanteParser::OnLineEnd(const std::string& last) {
    auto found = lineEndByChar.find(last);
    if (found == lineEndByChar.end()) found = lineEndByChar.find(std::string());
    if (found != lineEndByChar.end()) {
        const std::string text = found->second; // an insertion may change the map
        ParseInsertedText(text);
    }
    ParseInsertedText(lineEndText);
}

void COrvanteParser::OnTag(char /*open*/, char /*close*/, const std::string& name, Params parameters) {
    // Most tags are none of the names below, whose first bytes are these.
    if (name.empty() || std::string_view("&ie/l\v").find(name[0]) == std::string_view::npos) {
        AddBlock(name, std::move(parameters), lineNumber);
        return;
    }
    const int next = NextIndex();
    if (name[0] == '&') {
        Preprocess(name, parameters);
    } else if (name == "if") {
        ifStack.push_back(next);
        ifEndJumps.emplace_back();
        ifLines.push_back(lineNumber);
        AddBlock(name, std::move(parameters), lineNumber);
    } else if (name == "elseif" || name == "else") {
        const bool isElse = name == "else";
        if (ifStack.empty()) {
            AddWarning(Message(isElse ? kElseWithoutIf : kElseifWithoutIf));
        } else if (ifStack.back() == -1) {
            AddWarning(Message(isElse ? kElseAfterElse : kElseifAfterElse));
        } else {
            ifEndJumps.back().push_back(next);
            AddJump();
            SetJumpTarget(ifStack.back(), next + 1);
            if (isElse) {
                ifStack.back() = -1;
            } else {
                ifStack.back() = next + 1;
                AddBlock(name, std::move(parameters), lineNumber);
            }
        }
    } else if (name == "/if") {
        if (ifStack.empty()) {
            AddWarning(Message(kEndifWithoutIf));
        } else {
            if (ifStack.back() != -1) SetJumpTarget(ifStack.back(), next);
            for (int jump : ifEndJumps.back())
                SetJumpTarget(jump, next);
            ifStack.pop_back();
            ifEndJumps.pop_back();
            ifLines.pop_back();
        }
    } else if (name == "loop") {
        loopStack.push_back(next);
        AddBlock(name, std::move(parameters), lineNumber);
    } else if (name == "/loop") {
        if (loopStack.empty()) {
            AddWarning(Message(kEndloopWithoutLoop));
        } else {
            AddJump();
            SetJumpTarget(next, loopStack.back());
            SetJumpTarget(loopStack.back(), next + 1);
            loopStack.pop_back();
        }
    } else if (name == "lua") {
        CaptureLua(std::move(parameters));
    } else if (name == kJumpBlockName && parameters.count(kJumpTargetKey) == 0) {
        // A jump written into the script text without a target: like the open blocks, it
        // is pointed at the end of the file once that is known.
        targetlessJumps.push_back(next);
        AddBlock(name, std::move(parameters), lineNumber);
    } else {
        AddBlock(name, std::move(parameters), lineNumber);
    }
}

void COrvanteParser::CaptureLua(Params parameters) {
    // The source up to the first "[/lua]" is taken as it stands: no comments, escapes or
    // tags inside; newlines still count lines. The closing tag is looked for only at
    // character starts.
    const char* p = cursor;
    bool closed = false;
    while (true) {
        if (*p == '[' && MatchAt(p, kLuaClose)) {
            closed = true;
            break;
        }
        const size_t n = CharAt(p);
        if (n == 0) break;
        if (*p == '\n') ++lineNumber;
        p += n;
    }
    if (closed) {
        parameters["script"] = std::string(cursor, p);
        p += kLuaClose.size();
    }
    cursor = p;
    lineHead = 0;
    AddBlock("lua", std::move(parameters), lineNumber);
}

// ---------------------------------------------------------------- directives

void COrvanteParser::Preprocess(const std::string& name, const Params& parameters) {
    const auto param = [&parameters](const char* key) -> const std::string* {
        const auto found = parameters.find(key);
        return found == parameters.end() ? nullptr : &found->second;
    };
    if (name == "&linetag") {
        const std::string* allowText = param("allow");
        const int allow = allowText ? ParseDecimalInt(*allowText) : 0;
        const std::string* prefix = param("prefix");
        if (allow == 0) {
            lineCommandHeads = {'*'};
            lettersStartLineCommands = false;
        } else if (prefix && !prefix->empty()) {
            lineCommandHeads.insert((*prefix)[0]);
            lettersStartLineCommands = false;
        } else {
            lineCommandHeads = {'*'};
            lettersStartLineCommands = true;
        }
    } else if (name == "&scpsupport") {
        if (parameters.empty()) lineEndByChar.clear();
        const std::string* mode = param("mode");
        if (mode && *mode == "init") {
            lineEndByChar.clear();
        } else if (mode && (*mode == "add" || *mode == "addsp")) {
            const std::string* character = param("char");
            const std::string* command = param("command");
            const std::string text = command ? *command : std::string();
            std::string& entry = lineEndByChar[character ? *character : std::string()];
            entry += !text.empty() && text[0] == '@' ? std::string("@") : "[" + text + "]";
        } else {
            AddWarning(Message(kBadScpsupportMode));
        }
    } else if (name == "&autoinsert") {
        const std::string* target = param("target");
        const std::string* command = param("command");
        const std::string text = command ? *command : std::string();
        if (!target) return;
        if (*target == "blankline") blankLineText = text;
        if (*target == "linehead") lineHeadText = text;
        if (*target == "lineend") lineEndText = text;
    } else {
        AddWarning(Message(kUnknownDirectiveHead) + name + Message(kUnknownDirectiveTail));
    }
}

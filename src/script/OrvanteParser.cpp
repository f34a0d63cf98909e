#include "script/OrvanteParser.h"

#include <cstring>

#include "core/File.h"
#include "core/FileDiagnosis.h"
#include "core/FileSystem.h"
#include "core/Log.h"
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

// The tags whose parameters the parse needs: directives, Lua and jumps written as tags.
bool ParseReadsParameters(std::string_view name) {
    // Compared by its length first: most names are not three bytes long.
    return name[0] == '&' || name[0] == '\v' || name == "lua";
}

// The first bytes of the names AddTag acts on.
bool StartsLikeFlowTag(char first) {
    switch (first) {
    case '&':
    case 'i':
    case 'e':
    case '/':
    case 'l':
    case '\v': return true;
    default: return false;
    }
}

// When the source of a run has an escaped blank after its leading blanks, the number of those
// blanks; else std::string::npos.
size_t EscapedBlankAfter(const char* source, char escapeChar) {
    size_t blanks = 0;
    while (source[blanks] == ' ')
        ++blanks;
    return source[blanks] == escapeChar && source[blanks + 1] == ' ' ? blanks : std::string::npos;
}

// Where the text of a run starts: leading blanks go, unless an escaped blank in the source
// (which the run starts at) says where the text begins. run.size() when only blanks remain.
size_t FirstKeptByte(const std::string& run, const char* source, char escapeChar) {
    const size_t escaped = EscapedBlankAfter(source, escapeChar);
    if (escaped != std::string::npos) return escaped;
    size_t keep = 0;
    while (keep < run.size() && run[keep] == ' ')
        ++keep;
    return keep;
}

std::unique_ptr<CScriptBlock> PrintBlock(const std::string& run, size_t keep, int line) {
    auto block = std::make_unique<CScriptBlock>("print", line);
    block->params.emplace("data", run.substr(keep));
    return block;
}

} // namespace

// The parsed file's own copy of its text, and a scanner with the parse's rules that builds a
// block left unbuilt by reading its tag or text run again.
class COrvanteParser::CBlockSource final : public CBlockList::IBuilder {
public:
    explicit CBlockSource(std::string from) : text(std::move(from)) { reader.SetText(text.c_str()); }
    const char* Text() const { return text.c_str(); }
    void TakeRules(const CScriptParser& parser, std::shared_ptr<const CIni> lineTags) {
        reader.CopyRulesFrom(parser);
        reader.SetLineTags(std::move(lineTags));
    }

    CBlockList::Pointer Build(CBlockList::Kind kind, uint32_t offset, int32_t line) const override {
        const char* begin = text.c_str() + offset;
        switch (kind) {
        case CBlockList::Kind::kText: return reader.BuildText(begin, line);
        case CBlockList::Kind::kLine: return reader.BuildTag(begin, line, true);
        case CBlockList::Kind::kSingle: return std::make_unique<CScriptBlock>(std::string(1, *begin), line);
        default: return reader.BuildTag(begin, line, false);
        }
    }

private:
    class CReader final : public CScriptParser {
    public:
        void SetLineTags(std::shared_ptr<const CIni> ini) { lineTagIni = std::move(ini); }
        // A tag, or a line tag (read from just after its head).
        CBlockList::Pointer BuildTag(const char* begin, int32_t line, bool lineTag) {
            cursor = begin;
            lineHead = 0;
            built = std::make_unique<CScriptBlock>(std::string(), line);
            if (lineTag) {
                ReadLineCommand('\0');
            } else {
                ReadTag('[');
            }
            return std::move(built);
        }
        CBlockList::Pointer BuildText(const char* begin, int32_t line) {
            cursor = begin;
            lineHead = 0;
            run.clear();
            BuiltRun into{run};
            (void)ScanText(into);
            return PrintBlock(run, FirstKeptByte(run, begin, escapeChar), line);
        }

    protected:
        void OnTag(char, char, const std::string& name, Params parameters) override {
            built->name = name;
            built->params = std::move(parameters);
        }
        void OnLineCommand(char, const std::string& name, const Arguments& arguments) override {
            built->name = name;
            if (lineTagIni) (void)LineTagParameters(*lineTagIni, name, arguments, built->params);
        }

    private:
        std::shared_ptr<const CIni> lineTagIni;
        CBlockList::Pointer built;
        std::string run;
    };

    std::string text;
    mutable CReader reader;
};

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

namespace {

// A tag.ini that does not load (no regular file, one that may not be read, one too large) is read
// as a missing one, which a game without line tags may well be: only what stands there instead is
// told of, at debug level 2, as the line tags' own warning says no more than that the file was not
// found. The look at the disk is made only where its words are shown, as every script that loads
// asks; a name that holds nothing, as in most games, costs that one look.
void ReportUnloadedTagIni(bool opened) {
    const std::shared_ptr<IFileSystem> fileSystem = GetFileSystem();
    if (!fileSystem || !IsLogged(LOG_WARNING)) return;
    if (!opened && fileSystem->ExamineFile("tag.ini", GetCharsetKind()).kind == FileTrouble::Kind::MISSING)
        return;
    const FileDiagnosis diagnosis = DiagnoseFile(FileUse::LINE_TAGS, "tag.ini", nullptr, {});
    if (diagnosis.outcome == FileDiagnosis::MISSING) return;
    const std::string words = DescribeFileProblem(FileUse::LINE_TAGS, diagnosis);
    if (!words.empty()) LogMessage(LOG_WARNING, words);
}

} // namespace

COrvanteParser::COrvanteParser() {
    singleCharCommands = {'@'};
    lineCommandHeads = {'*'};
    tagBrackets = {{'[', ']'}};
    lineComments = {"//", ";"};
    blockComments = {{"/*", "*/"}};
    lettersStartLineCommands = true;
    escapeChar = '\\';

    COrvantePackFile file;
    const bool opened = !file.Open("tag.ini");
    const MemoryPtr memory = opened ? ReadWholeFile(file, kMaxTextFileSize) : nullptr;
    if (!memory) {
        ReportUnloadedTagIni(opened);
        return;
    }
    lineTagIni = MakeIni();
    lineTagIni->Parse(std::string_view(reinterpret_cast<const char*>(memory->GetData()), memory->GetSize()));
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

uint32_t COrvanteParser::OffsetOf(const char* p) const { return static_cast<uint32_t>(p - source->Text()); }

void COrvanteParser::AddJump() { // jumps have no source line
    if (Defers()) {
        blocks.AddUnbuiltJump();
    } else {
        AddBlock(kJumpBlockName, {}, 0);
    }
}

void COrvanteParser::SetJumpTarget(int block, int target) {
    if (block >= 0 && block < NextIndex()) blocks.SetJumpTarget(static_cast<size_t>(block), target);
}

void COrvanteParser::SetText(const char* text) { SetText(std::string(text != nullptr ? text : "")); }

void COrvanteParser::SetText(std::string text) {
    source = std::make_shared<CBlockSource>(std::move(text));
    CScriptParser::SetText(source->Text());
}

void COrvanteParser::Parse() {
    if (!inserting && source) source->TakeRules(*this, lineTagIni);
    // Growing the label table step by step rehashes every label again and again; a script
    // seldom has more than one label per few hundred bytes, so room for that many is made
    // up front.
    // The block list likewise, for a block per 12 bytes: pages of it that stay unused are
    // never touched, so they take no memory.
    if (!inserting) {
        const size_t length = std::strlen(textStart);
        labels.reserve(length / 256);
        blocks.reserve(length / 12);
    }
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
        AddWarningAt(blocks.LineAt(static_cast<size_t>(loop)), Message(kLoopWithoutEndloop));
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

void COrvanteParser::OnSingleCharCommand(char command) {
    if (Defers()) {
        blocks.AddUnbuilt(CBlockList::Kind::kSingle, OffsetOf(cursor), lineNumber, source);
    } else {
        AddBlock(std::string(1, command), {}, lineNumber);
    }
}

bool LineTagParameters(const CIni& ini, const std::string& name, const std::vector<std::string>& arguments,
                       CParamMap& parameters) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string key = ini.GetValue(name, std::to_string(i));
        if (key.empty()) return false;
        parameters[std::move(key)] = arguments[i];
    }
    return true;
}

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
        if (!LineTagParameters(*lineTagIni, name, arguments, parameters)) {
            AddWarning(Message(kLineTagMissingName));
            return;
        }
    }
    OnTag('[', ']', name, std::move(parameters));
}

bool COrvanteParser::DefersLine(char head, std::string_view name) {
    return head != '*' && Defers() && !ParseReadsParameters(name);
}

void COrvanteParser::OnDeferredLine(char /*head*/, std::string_view name, size_t arguments,
                                    const char* begin) {
    // The warnings of OnLineCommand, from the number of arguments alone.
    if (arguments > 0) {
        if (!lineTagIni) {
            AddWarning(Message(kLineTagNoIni));
            return;
        }
        if (arguments > LineTagKeys(name)) {
            AddWarning(Message(kLineTagMissingName));
            return;
        }
    }
    AddTag(name, {}, begin, CBlockList::Kind::kLine);
}

size_t COrvanteParser::LineTagKeys(std::string_view name) {
    std::string section(name);
    const auto known = lineTagKeys.find(section);
    if (known != lineTagKeys.end()) return known->second;
    size_t keys = 0;
    while (!lineTagIni->GetValue(section, std::to_string(keys)).empty())
        ++keys;
    lineTagKeys.emplace(std::move(section), keys);
    return keys;
}

void COrvanteParser::ReadText() {
    if (inserting || buildEveryBlock || !source) {
        runStart = cursor;
        CScriptParser::ReadText();
        return;
    }
    // As CScriptParser::ReadText, with the run skimmed rather than built.
    if (lineHead != 0) OnLineHead();
    runStart = cursor;
    SkimmedRun run;
    const bool newline = ScanText(run);
    // Whether the built run keeps any text (see FirstKeptByte).
    if (run.nonBlank || EscapedBlankAfter(runStart, escapeChar) != std::string::npos) {
        blocks.AddUnbuilt(CBlockList::Kind::kText, OffsetOf(runStart), lineNumber, source);
    }
    if (newline) {
        OnLineEnd(run.last != nullptr ? std::string(run.last, run.lastLength) : std::string());
        ConsumeNewline();
    }
}

void COrvanteParser::OnText(const std::string& run) {
    const size_t keep = FirstKeptByte(run, runStart != nullptr ? runStart : "", escapeChar);
    if (keep >= run.size()) return;
    blocks.push_back(PrintBlock(run, keep, lineNumber));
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

bool COrvanteParser::DefersTag(std::string_view name) { return Defers() && !ParseReadsParameters(name); }

void COrvanteParser::OnDeferredTag(std::string_view name, const char* begin) { AddTag(name, {}, begin); }

void COrvanteParser::OnTag(char /*open*/, char /*close*/, const std::string& name, Params parameters) {
    AddTag(name, std::move(parameters), nullptr);
}

void COrvanteParser::AddTagBlock(std::string_view name, Params parameters, const char* begin,
                                 CBlockList::Kind kind) {
    if (begin != nullptr) {
        blocks.AddUnbuilt(kind, OffsetOf(begin), lineNumber, source);
    } else {
        AddBlock(std::string(name), std::move(parameters), lineNumber);
    }
}

void COrvanteParser::AddTag(std::string_view name, Params parameters, const char* begin,
                            CBlockList::Kind kind) {
    // Most tags are none of the names below, whose first bytes are these.
    if (name.empty() || !StartsLikeFlowTag(name[0])) {
        AddTagBlock(name, std::move(parameters), begin, kind);
        return;
    }
    const int next = NextIndex();
    if (name[0] == '&') {
        Preprocess(std::string(name), parameters);
    } else if (name == "if") {
        ifStack.push_back(next);
        ifEndJumps.emplace_back();
        ifLines.push_back(lineNumber);
        AddTagBlock(name, std::move(parameters), begin, kind);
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
                AddTagBlock(name, std::move(parameters), begin, kind);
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
        AddTagBlock(name, std::move(parameters), begin, kind);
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
        AddTagBlock(name, std::move(parameters), begin, kind);
    } else {
        AddTagBlock(name, std::move(parameters), begin, kind);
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

#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Ini.h"
#include "script/BlockList.h"
#include "script/ScriptBlock.h"
#include "script/ScriptParser.h"

// The engine's parser of tag scripts: turns one file's text into its block list, its label
// table and a list of warnings. Labels and line tags are resolved here, text runs become
// "print" blocks, conditionals and loops are compiled into jumps (patched during the single
// pass), Lua blocks are captured and the "&" directives adjust the scanner.
//
// Most tags and text runs are left unbuilt in the block list (see CBlockList): the parse checks
// that each is whole and notes where it is, and the list builds it when it is first reached.
// The list keeps its own copy of the text for that. Conditionals, loops, Lua blocks and
// directives are built at once, as is everything parsed from an inserted text.
//
// One parser parses one file once: construct, SetText, Parse, then take the results.
class COrvanteParser : public CScriptParser {
public:
    using BlockList = CBlockList;
    using LabelTable = std::unordered_map<std::string, int>;

    // Configures the scanner and reads "tag.ini" (through the pack-file lookup) for line tags.
    COrvanteParser();

    // Copies the text, so the blocks left unbuilt can be built from it later.
    void SetText(const char* text) override;
    // Takes the text over (it ends at its first zero byte) without copying it.
    void SetText(std::string text);
    void Parse() override;
    // Builds every block during the parse, as the list would on first reach (for tests and
    // the fuzzer, which check that both give the same blocks).
    void BuildEveryBlock(bool every) { buildEveryBlock = every; }

    // Parses an insertion text at the current place; does nothing while one is being parsed.
    void ParseInsertedText(const std::string& text);
    // Appends "(line): message"; the message is in the text's encoding.
    void AddWarning(const std::string& message);

    // Results. A block's index in `blocks` is its address for jumps, labels and the caret.
    BlockList blocks;
    LabelTable labels;
    std::vector<std::string> warnings;

protected:
    void OnSingleCharCommand(char command) override;
    void OnLineCommand(char head, const std::string& name, const Arguments& arguments) override;
    void OnTag(char open, char close, const std::string& name, Params parameters) override;
    bool DefersTag(std::string_view name) override;
    bool DefersLine(char head, std::string_view name) override;
    void OnDeferredLine(char head, std::string_view name, size_t arguments, const char* begin) override;
    void OnDeferredTag(std::string_view name, const char* begin) override;
    void OnLineHead() override;
    void OnText(const std::string& run) override;
    void OnLineEnd(const std::string& last) override;
    void OnBlankLine() override;
    void ReadText() override;

    void Preprocess(const std::string& name, const Params& parameters);

    std::string blankLineText;
    std::string lineHeadText;
    std::string lineEndText;
    // Keyed by a line's last character; the empty key is the default entry.
    std::map<std::string, std::string> lineEndByChar;
    std::shared_ptr<CIni> lineTagIni;
    // Where the current text run began in the source.
    const char* runStart = nullptr;
    // Per open "if": the block whose jump target is still open, or -1 after "else".
    std::vector<int> ifStack;
    // Per open "if": the jumps to be pointed at its end.
    std::vector<std::vector<int>> ifEndJumps;
    // Per open "if": the line of the "if" tag, for the warning when it is never closed.
    std::vector<int> ifLines;
    std::vector<int> loopStack;
    // Jump blocks written as tags in the script without a target.
    std::vector<int> targetlessJumps;
    bool inserting = false;

private:
    class CBlockSource;
    // The copy of the text that unbuilt blocks point into, and their builder.
    std::shared_ptr<CBlockSource> source;
    bool buildEveryBlock = false;
    std::unordered_map<std::string, size_t> lineTagKeys;

    int NextIndex() const { return static_cast<int>(blocks.size()); }
    // True while blocks may be left unbuilt: not in an inserted text.
    bool Defers() const { return !inserting && !buildEveryBlock && source; }
    uint32_t OffsetOf(const char* p) const;
    CScriptBlock& AddBlock(std::string name, Params parameters, int line);
    // What a tag does to the parse, and its block (for most tags): built from `parameters`,
    // or left unbuilt when `begin` (where the tag or line tag is read from again) is given.
    void AddTag(std::string_view name, Params parameters, const char* begin,
                CBlockList::Kind kind = CBlockList::Kind::kTag);
    void AddTagBlock(std::string_view name, Params parameters, const char* begin, CBlockList::Kind kind);
    // How many of a line tag's arguments "tag.ini" names: keys "0", "1", ... up to the first
    // missing one.
    size_t LineTagKeys(std::string_view name);
    void AddJump();
    void SetJumpTarget(int block, int target);
    void CaptureLua(Params parameters);
    // A message of the system (held as UTF-8 text) in the text's encoding.
    std::string Message(std::string_view utf8) const;
    void AddWarningAt(int line, const std::string& message);
    // At the end of the file: warns of every "if" and "loop" left open and points their
    // missing jump targets past the last block.
    void CloseOpenBlocks();
};

// Gives every "if", "elseif", "loop" and jump block that has no jump target the target
// blocks.size(): the end of the file. A block without a target would otherwise read as a
// jump to block 0 and, inside a frame that runs blocks until one waits, never end.
void SetMissingJumpTargets(COrvanteParser::BlockList& blocks);

// The parameters of a line tag from its arguments: the key of argument i is the value of "i"
// in the tag's section of "tag.ini". False when one is missing.
bool LineTagParameters(const CIni& ini, const std::string& name, const std::vector<std::string>& arguments,
                       CParamMap& parameters);

// A message of the system, written in UTF-8 in the sources, in the text encoding `kind`:
// Shift_JIS for SHIFT_JIS, UTF-8 otherwise.
std::string SystemMessage(std::string_view utf8, CharsetKind kind);

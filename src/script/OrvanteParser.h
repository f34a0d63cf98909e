#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/Ini.h"
#include "script/ScriptBlock.h"
#include "script/ScriptParser.h"

// The engine's parser of tag scripts: turns one file's text into its block list, its label
// table and a list of warnings. Labels and line tags are resolved here, text runs become
// "print" blocks, conditionals and loops are compiled into jumps (patched during the single
// pass), Lua blocks are captured and the "&" directives adjust the scanner.
//
// One parser parses one file once: construct, SetText, Parse, then take the results.
class COrvanteParser : public CScriptParser {
public:
    using BlockList = std::vector<std::unique_ptr<CScriptBlock>>;
    using LabelTable = std::unordered_map<std::string, int>;

    // Configures the scanner and reads "tag.ini" (through the pack-file lookup) for line tags.
    COrvanteParser();

    void Parse() override;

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
    int NextIndex() const { return static_cast<int>(blocks.size()); }
    CScriptBlock& AddBlock(std::string name, Params parameters, int line);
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

// A message of the system, written in UTF-8 in the sources, in the text encoding `kind`:
// Shift_JIS for SHIFT_JIS, UTF-8 otherwise.
std::string SystemMessage(std::string_view utf8, CharsetKind kind);

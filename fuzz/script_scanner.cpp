// The tag-script scanner alone: the first byte picks the charset kind, the rest is the text,
// held in a buffer of exactly its bytes and a terminating zero so that any step past the
// end is caught. The hooks touch everything they are given, and a tag named "flip" switches
// the line-command rules in mid-scan as the parser's directives do.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "script/ScriptParser.h"

namespace {

class TouchingScanner : public CScriptParser {
public:
    explicit TouchingScanner(CharsetKind kind) {
        SetEncoding(kind);
        singleCharCommands = {'@'};
        lineCommandHeads = {'*'};
        tagBrackets = {{'[', ']'}};
        lineComments = {"//", ";"};
        blockComments = {{"/*", "*/"}};
    }
    size_t touched = 0;

protected:
    void Touch(const std::string& text) {
        for (char c : text)
            touched += static_cast<uint8_t>(c);
    }
    void OnSingleCharCommand(char command) override { touched += static_cast<uint8_t>(command); }
    void OnLineCommand(char head, const std::string& name, const Arguments& arguments) override {
        touched += static_cast<uint8_t>(head);
        Touch(name);
        for (const auto& argument : arguments)
            Touch(argument);
    }
    void OnTag(char, char, const std::string& name, Params parameters) override {
        Touch(name);
        for (const auto& [key, value] : parameters) {
            Touch(key);
            Touch(value);
        }
        if (name == "flip") {
            lettersStartLineCommands = !lettersStartLineCommands;
            lineCommandHeads.insert('#');
        }
    }
    void OnText(const std::string& run) override { Touch(run); }
    void OnLineEnd(const std::string& last) override {
        // The last character of a line is one whole character: at most eight bytes (a UTF-8
        // lead byte announces up to eight).
        if (last.size() > 8) std::abort();
        Touch(last);
    }
    void OnLineHead() override { ++touched; }
    void OnBlankLine() override { ++touched; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const auto kind = static_cast<CharsetKind>(data[0] % 3);
    const size_t length = size - 1;
    const auto text = std::make_unique<char[]>(length + 1);
    std::memcpy(text.get(), data + 1, length);
    text[length] = '\0';
    TouchingScanner scanner(kind);
    scanner.SetText(text.get());
    scanner.Parse();
    return scanner.touched == 1 ? 1 : 0;
}

#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/CharsetKind.h"
#include "script/Variables.h"

// Variables that can evaluate expressions over themselves: a name in an expression is a
// variable of this table, integers are 32-bit (results wrap), texts are byte strings in the
// table's encoding, and any error makes the whole expression yield nothing.
//
// Operators, by precedence group (evaluated first to last, each group left to right):
// "*" "/" "%", then "+" "-", then "<" ">" "<=" ">=", then "==" "!=", then "&&", then "||".
// A single "=", "!", "&" or "|" is no operator and belongs to a name. "(" groups, or, inside
// a name, computes a part of the name: with i = 3, val(i) is the variable val3.
class CCompute : public CVariables {
public:
    enum OperatorCode : uint32_t {
        OP_MULTIPLY = 0x4,
        OP_DIVIDE = 0x8,
        OP_MODULO = 0x10,
        OP_ADD = 0x20,
        OP_SUBTRACT = 0x40,
        OP_LESS = 0x200,
        OP_GREATER = 0x400,
        OP_LESS_EQUAL = 0x800,
        OP_GREATER_EQUAL = 0x1000,
        OP_EQUAL = 0x2000,
        OP_NOT_EQUAL = 0x4000,
        OP_AND = 0x40000,
        OP_OR = 0x80000,
    };

    // How deeply "(" may nest, counting computed name parts; an expression nested deeper is
    // an error as a whole. Each level is a stack frame of the evaluator, so hostile text
    // cannot exhaust the stack; scripts never come near this.
    static constexpr int kMaxNesting = 256;

    // The encoding says how literals and names step over multibyte characters; by default
    // the process's charset kind at the time the object is made.
    explicit CCompute(CharsetKind encoding = GetCharsetKind());
    CCompute(const CCompute&) = delete;
    CCompute& operator=(const CCompute&) = delete;

    // Evaluates the zero-terminated text at the cursor up to its end or up to a ")" that
    // closes this level; the cursor is left behind what was consumed. Returns the result or
    // null on any error. The result may be a variable of the table (a single name) or a
    // temporary: do not keep or free it. Temporaries live until EvaluateToString or
    // ClearTemporaries.
    CVariant* EvaluateExpression(const char*& cursor);
    // The result's text, "" when the evaluation failed; frees all temporaries. The text ends
    // at its first zero byte.
    std::string EvaluateToString(const std::string& text) {
        std::string value;
        (void)Evaluate(text, value);
        return value;
    }
    // EvaluateToString that tells a failure from an empty result: true when the evaluation
    // failed (`value` is then "").
    [[nodiscard]] bool Evaluate(const std::string& text, std::string& value);

    // The operator at p (looking at p[0] and, before `end`, p[1]), or 0 when there is none.
    static uint32_t OperatorAt(const char* p, const char* end) {
        if (p >= end) return 0;
        const char second = p + 1 < end ? p[1] : '\0';
        if (second == '=') {
            switch (p[0]) {
            case '!': return OP_NOT_EQUAL;
            case '<': return OP_LESS_EQUAL;
            case '=': return OP_EQUAL;
            case '>': return OP_GREATER_EQUAL;
            default: return 0; // "+=" and the like are no operators
            }
        }
        if (second == '|' || second == '&') {
            if (p[0] == second) return second == '|' ? OP_OR : OP_AND;
            return 0;
        }
        switch (p[0]) {
        case '%': return OP_MODULO;
        case '*': return OP_MULTIPLY;
        case '+': return OP_ADD;
        case '-': return OP_SUBTRACT;
        case '/': return OP_DIVIDE;
        case '<': return OP_LESS;
        case '>': return OP_GREATER;
        default: return 0;
        }
    }
    static size_t OperatorLength(uint32_t code) { return code >= OP_LESS_EQUAL ? 2 : 1; }

    // Find, and when the name does not exist SetInt (name, 0) then Find: through the
    // virtual operations, so subclasses decide where a new variable goes.
    CVariant* FindOrCreate(const std::string& name);
    CVariant* NewIntTemporary(int32_t value);
    CVariant* NewStringTemporary(const std::string& text);
    void ClearTemporaries();

    // Bytes that open and close text literals (none at first).
    void AddQuoteChar(char byte);
    void SetQuoteChars(const std::set<int8_t>& bytes);
    const std::set<int8_t>& GetQuoteChars() const { return quoteChars; }
    CharsetKind GetEncoding() const { return encoding; }

private:
    // One entry of a level's list: an operator (op != 0) or an operand (op == 0, value may
    // be null after a failed sub-expression). `temporary` marks values the evaluator made
    // and may overwrite with a result; variables of the table are never written.
    struct Item {
        CVariant* value;
        uint32_t op;
        bool temporary;
    };

    Item EvaluateLevel(const char*& p, const char* end, int depth);
    // Scans a name that starts at p and appends its variable. Returns 1 to go on scanning,
    // 0 when a ")" closed the level, -1 on an error.
    int ScanName(const char*& p, const char* end, int depth, size_t base);
    // Scans a quoted literal at p and appends it. Returns 1 to go on, 0 when the literal is
    // unterminated (scanning ends), -1 on an error.
    int ScanLiteral(const char*& p, const char* end, size_t base);
    int ScanNumber(const char*& p, const char* end, size_t base);
    Item Reduce(size_t base);
    [[nodiscard]] bool RunPass(size_t base, uint32_t group);
    [[nodiscard]] bool Apply(uint32_t op, Item& left, const Item& right);
    CVariant& AcquireTemporary();
    void ClassifyBytes();
    bool LastIsOperand(size_t base) const { return items.size() > base && items.back().op == 0; }

    // How the scanner treats a byte inside a name: part of it, a byte that may end it (a
    // quote, a blank, a parenthesis, an operator's first byte, the zero that ends the text),
    // or the lead of a character whose length CharLength tells.
    enum ByteClass : uint8_t { NAME_BYTE, BREAK_BYTE, HIGH_BYTE };

    std::set<int8_t> quoteChars;
    std::array<bool, 256> isQuote{};
    std::array<uint8_t, 256> byteClass{};
    CharsetKind encoding;

    // Temporaries are pooled: slots below liveTemporaries are in use, the rest wait to be
    // reused. Each lives in its own allocation, so it keeps its address while more are added.
    std::vector<std::unique_ptr<CVariant>> temporaries;
    size_t liveTemporaries = 0;
    // Roughly the text bytes the temporaries took since the last clearing.
    size_t temporaryTextBytes = 0;
    // The lists of all levels of one evaluation, each level above its parent's part;
    // addressed by index, since nested levels may grow the vector.
    std::vector<Item> items;
    std::string literal;
    bool tooDeep = false;
};

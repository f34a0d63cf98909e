// The expression evaluator of CCompute: a scanner that builds one list of operands and
// operators per nesting level, and the reduction of a list by precedence groups.

#include <climits>
#include <cstring>

#include "script/Compute.h"

#include "core/Digits.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

constexpr uint32_t kGroups[] = {
    CCompute::OP_MULTIPLY | CCompute::OP_DIVIDE | CCompute::OP_MODULO,
    CCompute::OP_ADD | CCompute::OP_SUBTRACT,
    CCompute::OP_LESS | CCompute::OP_GREATER | CCompute::OP_LESS_EQUAL | CCompute::OP_GREATER_EQUAL,
    CCompute::OP_EQUAL | CCompute::OP_NOT_EQUAL,
    CCompute::OP_AND,
    CCompute::OP_OR,
};

} // namespace

CVariant* CCompute::EvaluateExpression(const char*& cursor) {
    const char* end = cursor + std::strlen(cursor);
    tooDeep = false;
    const Item result = EvaluateLevel(cursor, end, 0);
    tooDeep = false;
    return result.value;
}

bool CCompute::Evaluate(const std::string& text, std::string& value) {
    // The scanner stops at a zero byte itself.
    const char* p = text.data();
    const char* end = p + text.size();
    tooDeep = false;
    const Item result = EvaluateLevel(p, end, 0);
    tooDeep = false;
    value = result.value ? result.value->ToString() : std::string();
    ClearTemporaries();
    return result.value == nullptr;
}

CCompute::Item CCompute::EvaluateLevel(const char*& p, const char* end, int depth) {
    constexpr Item kNone{nullptr, 0, false};
    const size_t base = items.size();
    // Whatever way this level ends, its part of the list goes.
    struct Truncate {
        std::vector<Item>& items;
        size_t base;
        ~Truncate() { items.resize(base); }
    } truncate{items, base};

    while (p < end) {
        const char c = *p;
        if (IsBlank(c)) {
            ++p;
            continue;
        }
        if (c == '\0') {
            p = end; // the text ends at its first zero byte, for every level
            break;
        }
        int status;
        if (IsDecimalDigit(c)) {
            status = ScanNumber(p, end, base);
        } else if (isQuote[static_cast<uint8_t>(c)]) {
            status = ScanLiteral(p, end, base);
            if (status == 0) break; // an unterminated literal is dropped and the text ends
        } else if (const uint32_t op = OperatorAt(p, end)) {
            items.push_back({nullptr, op, false});
            p += OperatorLength(op);
            continue;
        } else if (c == '(') {
            if (LastIsOperand(base)) return kNone;
            ++p;
            if (depth >= kMaxNesting) {
                tooDeep = true;
                return kNone;
            }
            const Item inner = EvaluateLevel(p, end, depth + 1);
            if (tooDeep) return kNone;
            // A failed group is kept as a missing operand: the level fails when it is
            // reduced, after the rest of the text was scanned.
            items.push_back({inner.value, 0, inner.temporary});
            continue;
        } else if (c == ')') {
            ++p;
            break;
        } else {
            status = ScanName(p, end, depth, base);
            if (status == 0) break;
        }
        if (status < 0) return kNone;
    }
    return Reduce(base);
}

int CCompute::ScanNumber(const char*& p, const char* end, size_t base) {
    // Literals saturate at INT_MAX, hexadecimal ones too; the magnitude is capped so that
    // it never wraps however many digits follow.
    constexpr uint64_t kCap = uint64_t(INT32_MAX) + 1;
    uint64_t magnitude = 0;
    if (p[0] == '0' && p + 1 < end && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        for (int digit; p < end && (digit = HexDigitValue(*p)) >= 0; ++p) {
            magnitude = magnitude * 16 + uint64_t(digit);
            if (magnitude > kCap) magnitude = kCap;
        }
    } else {
        for (; p < end && IsDecimalDigit(*p); ++p) {
            magnitude = magnitude * 10 + uint64_t(*p - '0');
            if (magnitude > kCap) magnitude = kCap;
        }
    }
    int32_t value = magnitude > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(magnitude);
    if (LastIsOperand(base)) return -1;
    const size_t count = items.size() - base;
    // An operator that opens the list or follows another operator is the number's sign.
    if (count != 0 && (count == 1 || items[items.size() - 2].op != 0)) {
        const uint32_t sign = items.back().op;
        if (sign == OP_SUBTRACT) {
            value = -value;
        } else if (sign != OP_ADD) {
            return -1;
        }
        items.pop_back();
    }
    items.push_back({NewIntTemporary(value), 0, true});
    return 1;
}

int CCompute::ScanLiteral(const char*& p, const char* end, size_t base) {
    if (LastIsOperand(base)) return -1;
    ++p;
    literal.clear();
    // Step by characters, so a multibyte character whose second byte is a quote or "\" stays
    // whole; an escape takes the whole character after it.
    while (p < end) {
        size_t length = CharLength(p, end, encoding);
        if (length == 0) break;
        if (length == 1 && isQuote[static_cast<uint8_t>(*p)]) {
            ++p;
            items.push_back({NewStringTemporary(literal), 0, true});
            return 1;
        }
        if (length == 1 && *p == '\\') {
            ++p;
            length = CharLength(p, end, encoding);
            if (length == 0) break;
        }
        literal.append(p, length);
        p += length;
    }
    p = end;
    return 0;
}

int CCompute::ScanName(const char*& p, const char* end, int depth, size_t base) {
    std::string name;
    const char* run = p; // bytes of the name not yet copied into it
    int status = 1;
    for (;;) {
        if (p >= end) {
            name.append(run, p);
            break;
        }
        const char c = *p;
        const uint8_t kind = byteClass[static_cast<uint8_t>(c)];
        if (kind == NAME_BYTE) {
            ++p;
            continue;
        }
        if (kind == HIGH_BYTE) {
            // Whole characters: a second byte such as 0x7C ("|") or 0x5C ("\\") is not one.
            const size_t length = CharLength(p, end, encoding);
            if (length != 0) {
                p += length;
                continue;
            }
            name.append(run, p);
            p = end; // a character cut short by the end of the text ends it
            break;
        }
        if (c == '\0') {
            name.append(run, p);
            p = end;
            break;
        }
        if (isQuote[static_cast<uint8_t>(c)]) return -1;
        if (IsBlank(c)) {
            name.append(run, p);
            ++p;
            break;
        }
        if (c == '(') {
            // A computed part: the text of the group's value continues the name.
            name.append(run, p);
            ++p;
            if (depth >= kMaxNesting) {
                tooDeep = true;
                return -1;
            }
            const Item inner = EvaluateLevel(p, end, depth + 1);
            if (tooDeep || !inner.value) return -1;
            name += inner.value->ToString();
            run = p;
            continue;
        }
        if (c == ')') {
            name.append(run, p);
            ++p;
            status = 0;
            break;
        }
        if (OperatorAt(p, end) != 0) {
            name.append(run, p);
            break;
        }
        ++p; // a single "=", "!", "&" or "|" belongs to the name
    }
    if (name.empty()) return status;
    if (LastIsOperand(base)) return -1;
    // FindOrCreate may insert into the table; the table's nodes keep their addresses, and
    // the list holds nothing else that an insert could move.
    items.push_back({FindOrCreate(name), 0, false});
    return status;
}

CCompute::Item CCompute::Reduce(size_t base) {
    constexpr Item kNone{nullptr, 0, false};
    if (items.size() == base) return kNone;
    uint32_t present = 0;
    for (size_t i = base; i < items.size(); ++i) {
        if (items[i].op == 0 && items[i].value == nullptr) return kNone;
        present |= items[i].op;
    }
    // A list that opens with an operator ("-x", "+x") never yields a value: no pass takes
    // an operator without a left operand.
    if (items[base].op != 0) return kNone;
    for (uint32_t group : kGroups) {
        if ((present & group) != 0 && RunPass(base, group)) return kNone;
    }
    return items[base];
}

bool CCompute::RunPass(size_t base, uint32_t group) {
    // Compacts the list in place: each operator of the group folds its left neighbour (the
    // last kept item, which may be the previous result) and its right neighbour.
    size_t kept = base;
    const size_t size = items.size();
    for (size_t i = base; i < size; ++i) {
        const Item item = items[i];
        if ((item.op & group) == 0) {
            items[kept++] = item;
            continue;
        }
        if (kept == base || items[kept - 1].op != 0) return true;
        if (i + 1 >= size || items[i + 1].op != 0) return true;
        if (Apply(item.op, items[kept - 1], items[i + 1])) return true;
        ++i;
    }
    items.resize(kept);
    return false;
}

bool CCompute::Apply(uint32_t op, Item& left, const Item& right) {
    const CVariant& a = *left.value;
    const CVariant& b = *right.value;
    // A result overwrites the left operand when the evaluator made it, so chains of
    // operators reuse one temporary; a variable of the table is never written.
    if (op == OP_ADD && !(a.IsNumeric() && b.IsNumeric())) {
        if (!left.temporary) {
            left.value = NewStringTemporary(a.ToString());
            left.temporary = true;
        }
        const std::string& tail = b.ToString();
        left.value->AppendText(tail);
        temporaryTextBytes += tail.size();
        return false;
    }
    uint32_t result;
    if (op == OP_EQUAL || op == OP_NOT_EQUAL) {
        const bool equal =
            (a.IsString() || b.IsString()) ? a.ToString() == b.ToString() : a.ToInt() == b.ToInt();
        result = (op == OP_EQUAL) == equal ? 1 : 0;
    } else {
        const int32_t x = a.ToInt();
        const int32_t y = b.ToInt();
        // Unsigned arithmetic wraps in 32 bits where signed overflow would be undefined.
        const uint32_t ux = static_cast<uint32_t>(x);
        const uint32_t uy = static_cast<uint32_t>(y);
        switch (op) {
        case OP_MULTIPLY: result = ux * uy; break;
        case OP_ADD: result = ux + uy; break;
        case OP_SUBTRACT: result = ux - uy; break;
        case OP_DIVIDE:
        case OP_MODULO:
            if (y == 0) return true;
            // INT_MIN / -1 traps on x86; by -1 the quotient is the wrapped negation and the
            // remainder 0.
            if (y == -1) {
                result = op == OP_DIVIDE ? 0u - ux : 0u;
            } else {
                result = static_cast<uint32_t>(op == OP_DIVIDE ? x / y : x % y);
            }
            break;
        case OP_LESS: result = x < y; break;
        case OP_GREATER: result = x > y; break;
        case OP_LESS_EQUAL: result = x <= y; break;
        case OP_GREATER_EQUAL: result = x >= y; break;
        case OP_AND: result = (x != 0 && y != 0) ? 1 : 0; break;
        case OP_OR: result = (x != 0 || y != 0) ? 1 : 0; break;
        default: return true;
        }
    }
    const auto value = static_cast<int32_t>(result);
    if (left.temporary) {
        left.value->SetInt(value);
    } else {
        left.value = NewIntTemporary(value);
        left.temporary = true;
    }
    return false;
}

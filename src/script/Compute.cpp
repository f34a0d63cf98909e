#include "script/Compute.h"

namespace {
// Pool slots kept between evaluations, and the largest text a kept slot may hold on to.
constexpr size_t kKeptTemporaries = 64;
constexpr size_t kKeptTextCapacity = 4096;
} // namespace

CCompute::CCompute(CharsetKind encoding) : encoding(encoding) { ClassifyBytes(); }

void CCompute::ClassifyBytes() {
    // Frames are made on every call of a label, so the common part is built once.
    static constexpr std::array<uint8_t, 256> kDefault = [] {
        std::array<uint8_t, 256> classes{};
        for (int byte = 0; byte < 256; ++byte)
            classes[byte] = byte >= 0x80 ? HIGH_BYTE : NAME_BYTE;
        // The end of the text, blanks, parentheses and every byte an operator can start with.
        classes[0] = BREAK_BYTE;
        for (const char* p = " \t\r\n()%*+-/<>!=&|"; *p != '\0'; ++p)
            classes[static_cast<uint8_t>(*p)] = BREAK_BYTE;
        return classes;
    }();
    byteClass = kDefault;
    for (int8_t byte : quoteChars)
        byteClass[static_cast<uint8_t>(byte)] = BREAK_BYTE;
}

CVariant* CCompute::FindOrCreate(const std::string& name) {
    if (CVariant* variable = Find(name)) return variable;
    SetInt(name, 0);
    return Find(name);
}

CVariant& CCompute::AcquireTemporary() {
    if (liveTemporaries == temporaries.size()) temporaries.push_back(std::make_unique<CVariant>());
    return *temporaries[liveTemporaries++];
}

CVariant* CCompute::NewIntTemporary(int32_t value) {
    CVariant& slot = AcquireTemporary();
    slot.SetInt(value);
    return &slot;
}

CVariant* CCompute::NewStringTemporary(const std::string& text) {
    CVariant& slot = AcquireTemporary();
    slot.SetString(text);
    temporaryTextBytes += text.size();
    return &slot;
}

void CCompute::ClearTemporaries() {
    // A hostile expression may have made many temporaries or long texts; the pool does not
    // keep them for the life of the table.
    if (temporaries.size() > kKeptTemporaries) temporaries.resize(kKeptTemporaries);
    if (temporaryTextBytes > kKeptTextCapacity) {
        const size_t used = liveTemporaries < temporaries.size() ? liveTemporaries : temporaries.size();
        for (size_t i = 0; i < used; ++i) {
            if (temporaries[i]->ToString().capacity() > kKeptTextCapacity) *temporaries[i] = CVariant();
        }
    }
    liveTemporaries = 0;
    temporaryTextBytes = 0;
}

void CCompute::AddQuoteChar(char byte) {
    quoteChars.insert(static_cast<int8_t>(byte));
    isQuote[static_cast<uint8_t>(byte)] = true;
    ClassifyBytes();
}

void CCompute::SetQuoteChars(const std::set<int8_t>& bytes) {
    quoteChars = bytes;
    isQuote.fill(false);
    for (int8_t byte : bytes)
        isQuote[static_cast<uint8_t>(byte)] = true;
    ClassifyBytes();
}

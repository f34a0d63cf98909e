// The expression evaluator: the input is split at line feeds into up to 32 expressions,
// each evaluated, and its result evaluated once more (as "$$" parameters do), against
// variables with texts, numbers, indexed names and a local frame, once in Shift_JIS and
// once in UTF-8. The variables are then saved and loaded (tagged after the Shift_JIS pass,
// untagged after the UTF-8 pass).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Serializer.h"
#include "script/OrvanteVariables.h"

namespace {

void Populate(COrvanteVariables& variables) {
    variables.AddQuoteChar('\'');
    variables.SetInt("i", 2);
    variables.SetInt("n", -1);
    variables.SetInt("min", INT32_MIN);
    variables.SetInt("val2", 20);
    variables.SetString("val3", "0xFFFFFFFF");
    variables.SetString("name", "\x95\x5c\x83\x7c");
    variables.SetString("g.flag", "1");
    variables.SetInt("s.volume", 50);
    variables.PushFrame();
    variables.TopFrame()->SetString("local", "abc");
}

void RoundTrip(COrvanteVariables& variables, bool untagged) {
    CSerializer writer;
    writer.SetUntagged(untagged);
    variables.Serialize(writer);
    CSerializer reader;
    reader.SetUntagged(untagged);
    (void)reader.OpenForRead(writer.Finish()); // a copy that does not open stays empty
    COrvanteVariables copy(variables.GetEncoding());
    copy.Deserialize(reader);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> expressions;
    for (size_t start = 0; start <= input.size() && expressions.size() < 32;) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        expressions.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    for (CharsetKind kind : {SHIFT_JIS, UTF_8}) {
        COrvanteVariables variables(kind);
        Populate(variables);
        for (const auto& expression : expressions) {
            const std::string once = variables.EvaluateToString(expression);
            variables.EvaluateToString(once);
            const char* cursor = expression.c_str();
            variables.EvaluateExpression(cursor);
            variables.ClearTemporaries();
        }
        RoundTrip(variables, kind == UTF_8);
    }
    return 0;
}

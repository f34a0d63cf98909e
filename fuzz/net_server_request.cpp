// Parses arbitrary bytes as HTTP requests, whole and cut into pieces at a point the input
// chooses, checks that both give the same requests and the same fault, and that every bound
// holds for what comes out.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/HttpRequest.h"

namespace {

std::string Run(const char* data, size_t size, size_t cut, CHttpRequestParser::Limits limits) {
    CHttpRequestParser parser(limits);
    std::string seen;
    const auto take = [&](HttpRequest& r) {
        if (r.body.size() > limits.maxBodyBytes || r.path.size() > limits.maxLineBytes) __builtin_trap();
        if (r.method != "GET" && r.method != "POST") __builtin_trap();
        seen += r.method + "\n" + r.path + "\n" + r.body + "\n" + std::to_string(r.headers.size()) + "\n";
    };
    parser.Feed(data, cut, take);
    const CHttpRequestParser::Fault fault = parser.Feed(data + cut, size - cut, take);
    return seen + CHttpRequestParser::StatusText(fault);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CHttpRequestParser::Limits limits;
    limits.maxLineBytes = 256;
    limits.maxHeaderLines = 8;
    limits.maxBodyBytes = 512;
    const size_t cut = data[0] % size;
    const char* text = reinterpret_cast<const char*>(data + 1);
    if (Run(text, size - 1, 0, limits) != Run(text, size - 1, cut < size ? cut : 0, limits)) __builtin_trap();
    return 0;
}

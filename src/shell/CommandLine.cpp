#include "shell/CommandLine.h"

namespace {

bool OpensSwitch(const std::string& token) { return !token.empty() && token.front() == '-'; }

} // namespace

void ParseCommandLine(const std::vector<std::string>& tokens, CommandLineMap& out) {
    int bareWords = 0;
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        std::string key;
        if (OpensSwitch(token)) {
            key = token.substr(1);
            if (i + 1 == tokens.size() || OpensSwitch(tokens[i + 1])) {
                out[key].clear();
                continue;
            }
            ++i;
        } else {
            key = std::to_string(bareWords++);
        }
        out[key] = tokens[i];
    }
}

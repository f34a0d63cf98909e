// A native library as games ship them: its function returns a text it allocated, and "Delete"
// gives the text back. It counts what it gave out and got back, for the test to check.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
int outstanding = 0;
}

extern "C" {

const char* Echo(const char* parameter) {
    const std::string text = std::string("echo:") + parameter;
    char* result = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(result, text.c_str(), text.size() + 1);
    ++outstanding;
    return result;
}

const char* Nothing(const char*) { return nullptr; }

const char* Outstanding(const char*) {
    static std::string text;
    text = std::to_string(outstanding);
    // Given back through Delete like every other result.
    char* result = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(result, text.c_str(), text.size() + 1);
    ++outstanding;
    return result;
}

void Delete(const char* text) {
    std::free(const_cast<char*>(text));
    --outstanding;
}
}

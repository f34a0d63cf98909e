#include <cstdlib>
// A member named like a system call is fine: file.open("x"), stream->open("y").
const char* Key() { return std::getenv("KEY"); }

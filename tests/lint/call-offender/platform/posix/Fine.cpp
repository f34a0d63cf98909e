/*
 * Reads the KEY environment variable through the standard getenv call.
 */
#include <cstdlib>
const char* Key() { return std::getenv("KEY"); }

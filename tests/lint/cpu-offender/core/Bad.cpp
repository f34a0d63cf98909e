#include <cpuid.h>
// cpuid and __builtin_cpu_supports in a comment are not code, nor is a name in a string:
const char* Name() { return "getauxval"; }
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }
unsigned long Caps() { return getauxval(AT_HWCAP); }
const char* Info() { return "/proc/cpuinfo"; }
void Ask(unsigned* r) { asm("cpuid" : "=a"(r[0]), "=b"(r[1]), "=c"(r[2]), "=d"(r[3]) : "a"(7), "c"(0)); }

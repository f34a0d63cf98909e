// Reports whether the running processor supports AVX2, through the compiler's builtin query.
bool HasAvx2() { return __builtin_cpu_supports("avx2"); }

#pragma once

// Set-up steps of a benchmark that must work: a figure measured on a half-built scene would
// mean nothing, so a failed step ends the program with its name.

#include <cstdio>
#include <cstdlib>

// `failed` is a step's result by the house convention: true on failure.
inline void RequireStep(bool failed, const char* step) {
    if (!failed) return;
    std::fprintf(stderr, "benchmark set-up failed: %s\n", step);
    std::exit(1);
}

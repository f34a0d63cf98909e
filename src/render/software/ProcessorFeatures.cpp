/*
 * Answers whether the running processor has every extension in a list, through the compiler's
 * run-time detection on x86-64 GCC-compatible builds, and answers no everywhere else.
 */
#include "render/software/ProcessorFeatures.h"

namespace {

bool Has(ProcessorFeature feature) {
#if defined(__x86_64__) && defined(__GNUC__)
    // The names must be literals, hence one call per feature.
    switch (feature) {
    case ProcessorFeature::Avx2: return __builtin_cpu_supports("avx2");
    case ProcessorFeature::Fma: return __builtin_cpu_supports("fma");
    case ProcessorFeature::Bmi2: return __builtin_cpu_supports("bmi2");
    case ProcessorFeature::Avx512F: return __builtin_cpu_supports("avx512f");
    case ProcessorFeature::Avx512Bw: return __builtin_cpu_supports("avx512bw");
    case ProcessorFeature::Avx512Dq: return __builtin_cpu_supports("avx512dq");
    case ProcessorFeature::Avx512Vl: return __builtin_cpu_supports("avx512vl");
    case ProcessorFeature::Avx512Vbmi: return __builtin_cpu_supports("avx512vbmi");
    }
#else
    (void)feature;
#endif
    // Reached on other processor families and for any enum value the switch lacks.
    return false;
}

} // namespace

bool ProcessorHas(std::initializer_list<ProcessorFeature> features) {
#if defined(__x86_64__) && defined(__GNUC__)
    // Initialises the CPU data that __builtin_cpu_supports reads, which matters when this runs
    // before static constructors; repeating it is harmless.
    __builtin_cpu_init();
#endif
    for (ProcessorFeature feature : features) {
        if (!Has(feature)) return false;
    }
    // An empty list yields true.
    return true;
}

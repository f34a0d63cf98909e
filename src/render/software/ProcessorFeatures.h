#pragma once

// The one place that asks the processor which instruction-set extensions it has. The software
// renderer's vector kernels (the blitters' and the layers') are compiled for given extensions
// and are used only where every one of them is present; scripts/check-processor-features.sh
// keeps every other file from asking.

#include <initializer_list>

enum class ProcessorFeature { Avx2, Fma, Bmi2, Avx512F, Avx512Bw, Avx512Dq, Avx512Vl, Avx512Vbmi };

// Whether the processor has every one of the features (as the compiler's run-time library
// reports them); false for any on other processor families.
bool ProcessorHas(std::initializer_list<ProcessorFeature> features);

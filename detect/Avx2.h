#pragma once

// The AVX2 paths of the detector: compiled for every x86-64 build with GCC or Clang, as
// functions marked TONDREL_AVX2, and taken only where ProcessorHasAvx2() says the processor
// runs them (nearly every x86-64 one of the last ten years; the others keep the SSE2 paths).

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TONDREL_HAS_AVX2_PATHS 1
#define TONDREL_AVX2 __attribute__((target("avx2")))
#include <immintrin.h>

// Whether this processor runs AVX2 instructions; asked once, then remembered.
bool ProcessorHasAvx2();
#endif

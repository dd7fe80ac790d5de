// Whether the text loops may use the processor's 512-bit byte operations.
#pragma once

namespace kestrova {

// Builds for 64-bit x86 with a compiler that can target single functions
// carry the wide loops; other builds have only the portable ones.
#if defined(__x86_64__) && defined(__GNUC__)
#define KESTROVA_WIDE_LOOPS 1
// The instruction sets the wide loops are compiled for.
#define KESTROVA_WIDE_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi2,popcnt")))
#else
#define KESTROVA_WIDE_LOOPS 0
#endif

// True when this build carries the wide loops and the processor runs them
// (AVX-512 F, BW and VBMI2, BMI2, POPCNT). Asked of the processor once. Any
// thread.
bool WideLoopsAvailable();

}  // namespace kestrova

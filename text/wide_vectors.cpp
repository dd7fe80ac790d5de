// The processor check behind the wide text loops.
#include "text/wide_vectors.h"

namespace kestrova {

bool WideLoopsAvailable() {
#if KESTROVA_WIDE_LOOPS
  static const bool available = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2") &&
                                __builtin_cpu_supports("popcnt");
  return available;
#else
  return false;
#endif
}

}  // namespace kestrova

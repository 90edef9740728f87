// Picks the kernels this CPU can run.

#include "compact/kernels/dispatch.h"

#include "compact/kernels/kernels.h"

#if defined(PLIM_X86_KERNELS) && defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace {

#if defined(PLIM_X86_KERNELS)

struct X86Features {
  bool avx2 = false;
  bool avx512 = false;  // with the byte permute and compress of VBMI(2)
};

#if defined(__GNUC__)
X86Features DetectX86() {
  // Also checks that the operating system saves the wide registers.
  __builtin_cpu_init();
  X86Features features;
  features.avx2 = __builtin_cpu_supports("avx2") &&
                  __builtin_cpu_supports("bmi") &&
                  __builtin_cpu_supports("popcnt");
  features.avx512 = features.avx2 && __builtin_cpu_supports("bmi2") &&
                    __builtin_cpu_supports("avx512f") &&
                    __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512vbmi") &&
                    __builtin_cpu_supports("avx512vbmi2");
  return features;
}
#elif defined(_MSC_VER)
bool Bit(int reg, int bit) { return ((reg >> bit) & 1) != 0; }

X86Features DetectX86() {
  X86Features features;
  int regs[4];
  __cpuid(regs, 0);
  if (regs[0] < 7)
    return features;
  __cpuid(regs, 1);
  const bool popcnt = Bit(regs[2], 23);
  if (!Bit(regs[2], 27))  // OSXSAVE: the system saves the wide registers
    return features;
  const unsigned long long xcr0 = _xgetbv(0);
  const bool ymm = (xcr0 & 0x6) == 0x6;
  const bool zmm = (xcr0 & 0xE6) == 0xE6;
  __cpuidex(regs, 7, 0);
  features.avx2 = ymm && popcnt && Bit(regs[1], 5) &&  // AVX2
                  Bit(regs[1], 3);                     // BMI1
  features.avx512 = features.avx2 && zmm && Bit(regs[1], 8) &&  // BMI2
                    Bit(regs[1], 16) &&                         // AVX512F
                    Bit(regs[1], 30) &&                         // AVX512BW
                    Bit(regs[2], 1) &&                          // AVX512_VBMI
                    Bit(regs[2], 6);                            // AVX512_VBMI2
  return features;
}
#else
X86Features DetectX86() { return X86Features(); }
#endif

#endif  // PLIM_X86_KERNELS

}  // namespace

namespace {

// Hands each kernel this CPU can run to `visit`, the fastest last.
template <typename Visit>
void VisitKernels(Visit visit) {
  visit(NamedKernel{"scalar", CompactScalar});
  visit(NamedKernel{"portable", CompactPortable});
#if defined(PLIM_X86_KERNELS)
  visit(NamedKernel{"sse2", CompactSse2});
  const X86Features features = DetectX86();
  if (features.avx2)
    visit(NamedKernel{"avx2", CompactAvx2});
  if (features.avx512)
    visit(NamedKernel{"avx512", CompactAvx512});
#endif
#if defined(PLIM_NEON_KERNEL)
  visit(NamedKernel{"neon", CompactNeon});
#endif
}

}  // namespace

std::vector<NamedKernel> AvailableKernels() {
  std::vector<NamedKernel> kernels;
  VisitKernels([&](const NamedKernel& kernel) { kernels.push_back(kernel); });
  return kernels;
}

// Takes no memory: a file is compacted whatever memory there is.
CompactKernel BestKernel() {
  static const CompactKernel best = [] {
    CompactKernel fastest = nullptr;
    VisitKernels([&](const NamedKernel& kernel) { fastest = kernel.kernel; });
    return fastest;
  }();
  return best;
}

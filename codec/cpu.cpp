// CPUID queries for the run-time choice of the inflater's, CRC-32's, AES and SHA-1 code.
#include "codec/cpu.h"

namespace {

struct CpuFeatures {
  bool sse2 = false, bmi2 = false, aesNi = false, shaNi = false;
  bool clmul = false, clmulAvx = false, clmulAvx2 = false, clmulAvx512 = false;
};

}  // namespace

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>

namespace {

unsigned long long ExtendedStateEnabled() {
  unsigned low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<unsigned long long>(high) << 32) | low;
}

CpuFeatures QueryFeatures() {
  CpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0, &eax, &ebx, &ecx, &edx) == 0) return f;
  unsigned maxLeaf = eax;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return f;
  const unsigned ecx1 = ecx;
  f.sse2 = (edx & bit_SSE2) != 0;
  bool ssse3 = (ecx1 & bit_SSSE3) != 0;
  bool sse41 = (ecx1 & bit_SSE4_1) != 0;
  f.aesNi = f.sse2 && (ecx1 & bit_AES) != 0;
  f.clmul = (ecx1 & bit_PCLMUL) != 0 && sse41;
  // AVX needs the system to save the vector registers: OSXSAVE, then XCR0 bits 1 and 2 (and
  // 5 to 7 for the 512-bit registers and masks).
  unsigned long long xcr0 = 0;
  if ((ecx1 & bit_OSXSAVE) != 0) xcr0 = ExtendedStateEnabled();
  f.clmulAvx = f.clmul && (ecx1 & bit_AVX) != 0 && (xcr0 & 0x06) == 0x06;
  if (maxLeaf < 7) return f;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  f.bmi2 = (ebx & bit_BMI2) != 0;
  f.shaNi = f.sse2 && ssse3 && sse41 && (ebx & bit_SHA) != 0;
  bool wideClmul = f.clmulAvx && (ecx & bit_VPCLMULQDQ) != 0;
  f.clmulAvx2 = wideClmul && (ebx & bit_AVX2) != 0;
  f.clmulAvx512 =
      wideClmul && (xcr0 & 0xE6) == 0xE6 && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512VL) != 0;
  return f;
}

}  // namespace

#else

namespace {

CpuFeatures QueryFeatures() {
  return {};
}

}  // namespace

#endif

namespace {

// Asked on first use: the inflater's choice is made while globals are initialised.
const CpuFeatures& Features() {
  static const CpuFeatures features = QueryFeatures();
  return features;
}

}  // namespace

bool CpuHasSse2() {
  return Features().sse2;
}
bool CpuHasBmi2() {
  return Features().bmi2;
}
bool CpuHasAesNi() {
  return Features().aesNi;
}
bool CpuHasShaNi() {
  return Features().shaNi;
}
bool CpuHasClmul() {
  return Features().clmul;
}
bool CpuHasClmulAvx() {
  return Features().clmulAvx;
}
bool CpuHasClmulAvx2() {
  return Features().clmulAvx2;
}
bool CpuHasClmulAvx512() {
  return Features().clmulAvx512;
}

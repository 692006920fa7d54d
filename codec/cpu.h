// Which optional instruction sets the processor offers, asked once through CPUID (and XGETBV
// for the vector registers the system saves). The inflater, the CRC-32, the AES and the SHA-1
// code pick their paths with these at run time; nothing here needs compiler flags, so the same
// executable runs on processors with and without them.
#pragma once

// SSE2 (the 32-bit inflater's match copies).
bool CpuHasSse2();
// BMI2's shifts (the inflater's bit-buffer variant).
bool CpuHasBmi2();
// AES-NI (with SSE2, which every processor that has it also has).
bool CpuHasAesNi();
// The SHA extensions with SSE4.1 and SSSE3, which the SHA-1 code uses beside them.
bool CpuHasShaNi();
// Carry-less multiply with SSE4.1 (the CRC-32's folding).
bool CpuHasClmul();
// The same with AVX enabled by the system; then VPCLMULQDQ with AVX2, and with AVX-512F/VL and
// the 512-bit state enabled.
bool CpuHasClmulAvx();
bool CpuHasClmulAvx2();
bool CpuHasClmulAvx512();

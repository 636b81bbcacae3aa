// Which deliverable a host should load: the processor's own account of
// itself (CPUID, not what the operating system reports) and the word size of
// the process that will load it; on ARM, the architecture alone.
//
// | process | processor (CPUID leaf 1, EDX)        | deliverable    |
// |---------|--------------------------------------|----------------|
// | aarch64 | any 64-bit ARM (no CPUID to ask)     | dsp_aarch64    |
// | 64-bit  | any                                  | dsp_x86_64     |
// | 32-bit  | SSE (bit 25) and SSE2 (bit 26)       | dsp_pentium4   |
// | 32-bit  | SSE without SSE2                     | dsp_athlon4    |
// | 32-bit  | anything else, leaf 1 absent, or no  | dsp_generic    |
// |         | CPUID instruction at all             |                |
//
// SSE2 set without SSE counts as neither: no real processor reports that,
// and both SSE deliverables execute SSE instructions and program the MXCSR,
// so a processor that does not promise SSE gets the x87-only build. A 64-bit
// process needs no test: x86-64 guarantees SSE2.
//
// dsp_generic_multicore and dsp_athlon are never picked; a host that wants
// one names it.
#pragma once

#include <cstdint>

#include "orvo.h"

namespace orvo::kit {

// What CPUID told us. Leaf 1's flags mean something only when the
// instruction exists and its highest leaf is at least 1.
struct CpuidFacts {
  bool hasCpuid = false;
  uint32_t maxLeaf = 0;   // leaf 0, EAX
  uint32_t leaf1Edx = 0;  // leaf 1, EDX: the feature flags
};

constexpr uint32_t kCpuidSse = uint32_t{1} << 25;
constexpr uint32_t kCpuidSse2 = uint32_t{1} << 26;

enum class WordSize { k32Bit, k64Bit };

// The word size of the process this code is compiled into.
constexpr WordSize ThisProcessWordSize() {
  return sizeof(void*) == 8 ? WordSize::k64Bit : WordSize::k32Bit;
}

// The rule of the table above; one of the ORVO_DSP_* names.
const char* PickDeliverable(const CpuidFacts& cpu, WordSize wordSize);

#if defined(__i386__) || defined(__x86_64__)
// The processor this runs on, read with the instruction itself.
CpuidFacts ReadCpuid();
#endif

// PickDeliverable for this processor and this process.
const char* PickDeliverableForThisProcess();

}  // namespace orvo::kit

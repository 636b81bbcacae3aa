#include "kit/processor.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace orvo::kit {

const char* PickDeliverable(const CpuidFacts& cpu, WordSize wordSize) {
  if (wordSize == WordSize::k64Bit) return ORVO_DSP_X86_64;
  // Below leaf 1 the register holds whatever the caller had in it, not flags.
  const uint32_t flags = cpu.hasCpuid && cpu.maxLeaf >= 1 ? cpu.leaf1Edx : 0;
  const bool sse = (flags & kCpuidSse) != 0;
  const bool sse2 = (flags & kCpuidSse2) != 0;
  if (sse && sse2) return ORVO_DSP_PENTIUM4;
  if (sse) return ORVO_DSP_ATHLON4;
  return ORVO_DSP_GENERIC;
}

#if defined(__i386__) || defined(__x86_64__)
CpuidFacts ReadCpuid() {
  CpuidFacts facts;
  // __get_cpuid_max answers 0 both when a 32-bit processor lacks the
  // instruction and when leaf 0 is the highest; only in the second case has
  // it executed CPUID, and then it fills in the vendor word, which no vendor
  // leaves zero.
  unsigned vendor = 0;
  facts.maxLeaf = __get_cpuid_max(0, &vendor);
  facts.hasCpuid = facts.maxLeaf != 0 || vendor != 0;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) facts.leaf1Edx = edx;
  return facts;
}

#endif

const char* PickDeliverableForThisProcess() {
#if defined(__aarch64__)
  return ORVO_DSP_AARCH64;
#else
  return PickDeliverable(ReadCpuid(), ThisProcessWordSize());
#endif
}

}  // namespace orvo::kit

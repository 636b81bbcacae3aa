#include "frame/fp_mode_guard.h"

#include <cstring>

namespace orvo {

#if ORVO_DAZ_PROBE

uint32_t ReadMxcsrMaskByFxsave() {
  alignas(16) uint8_t area[512];
  std::memset(area, 0, sizeof area);
  asm volatile("fxsave %0" : "+m"(area));
  uint32_t mask;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask;
}

uint8_t ProbeDazSupport(uint32_t (*readMxcsrMask)()) {
  return (readMxcsrMask() & kMxcsrDenormalsAreZero) ? 1 : 0;
}

uint8_t DazSupported = ProbeDazSupport(&ReadMxcsrMaskByFxsave);

#endif

}  // namespace orvo

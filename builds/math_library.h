// The two functions of the platform's mathematics library that the signal
// chain calls: double-precision log10 and pow.
#pragma once

#include <cmath>

#if defined(_WIN32)
// msvcrt.dll's own pow, imported under another name (see builds/msvcrt_pow.def).
extern "C" double orvo_crt_pow(double x, double y);
#endif

namespace orvo {

inline double Log10(double x) { return std::log10(x); }

inline double Pow(double x, double y) {
#if defined(_WIN32)
  return orvo_crt_pow(x, y);
#else
  return std::pow(x, y);
#endif
}

}  // namespace orvo

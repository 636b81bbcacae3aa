// builds/config.h as knob_turned.cpp compiles the frame loop: the one as built
// (next on the include path), with the one knob that ORVO_TURNED_<knob>
// names turned the other way.
#pragma once

#if defined(ORVO_TURNED_LoopEndsApart)
#define kLoopEndsApart kLoopEndsApartAsBuilt
#endif

#include_next "builds/config.h"

#if defined(ORVO_TURNED_Inline)
// Every stage and primitive a function of its own.
#undef ORVO_INLINE
#define ORVO_INLINE inline __attribute__((noinline))
#elif defined(ORVO_TURNED_InlineBesideCalls)
#undef ORVO_INLINE_BESIDE_CALLS
#if ORVO_ARITHMETIC == ORVO_ARITH_IEEE
#define ORVO_INLINE_BESIDE_CALLS [[gnu::noinline]]
#else
#define ORVO_INLINE_BESIDE_CALLS ORVO_INLINE
#endif
#elif defined(ORVO_TURNED_LoopOfALagSet)
#undef ORVO_LOOP_OF_A_LAG_SET
#if ORVO_ARITHMETIC == ORVO_ARITH_IEEE
#define ORVO_LOOP_OF_A_LAG_SET [[gnu::noinline]]
#else
#define ORVO_LOOP_OF_A_LAG_SET ORVO_INLINE
#endif
#elif defined(ORVO_TURNED_LoopEndsApart)
#undef kLoopEndsApart
namespace orvo {
constexpr bool kLoopEndsApart = !kLoopEndsApartAsBuilt;
}  // namespace orvo
#else
#error "name the knob to turn: ORVO_TURNED_<knob>"
#endif

// The rounding points under one deliverable's settings, with a value in one
// channel, in two channels side by side (the shape the compiler packs into
// two-lane vectors) and, in the SSE2 builds, in the two lanes of a register:
// every rounding to single must be in the result, whatever the compiler
// vectorises. The expected values round through a volatile float, which no
// optimiser may leave out, and the inputs are drawn so that leaving out any
// one of the soft clipper's roundings changes the result.
#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

#include "abi/fp_mode_guard.h"
#include "builds/lanes.h"
#include "primitives/soft_clipper.h"
#include "records/frame_view.h"
#include "tests/fixtures/random.h"

namespace orvo {
namespace {

using test::Random;

// Whether the build rounds float-typed intermediate values (the x87 builds
// keep them at x87 precision).
constexpr bool kRoundsSingles = std::is_same_v<Single, float>;

// The same value, the sign of a zero included (no case here makes a NaN).
bool Same(Real a, Real b) { return a == b && std::signbit(a) == std::signbit(b); }

// x as a float field holds it.
Real Stored(Real x) {
  volatile float f = static_cast<float>(x);
  return f;
}

// x as a float-typed intermediate value of this build.
Real Intermediate(Real x) { return kRoundsSingles ? Stored(x) : x; }

// The soft clipper's roundings, in the order they are made.
enum Point { kPositiveDivisor, kNegativeDivisor, kProduct, kTerm, kPoints };

// z less the soft clipper's term, from its definition, every float-typed value
// rounded through memory, except at `skipped`. Each float operation is done in
// Real and rounded to single: a product, quotient or sum of two floats
// rounded to double or wider and then to single is the float operation's own.
Real ExpectedAfterClipper(Real z, const ParameterBlock& p, int skipped = kPoints) {
  auto round = [&](Point at, Real v) { return at == skipped ? v : Intermediate(v); };
  const Real a = p.clipKnee, magnitude = std::fabs(z);
  const Real dPos = round(kPositiveDivisor, (z + magnitude) + a);
  const Real dNeg = round(kNegativeDivisor, (magnitude - z) + a);
  const Real tNeg = Intermediate(Intermediate(Real(p.clipNegGain) * a) / dNeg);
  const Real tPos = Intermediate(Intermediate(Real(p.clipPosGain) * a) / dPos);
  const Real k = Intermediate(tPos + tNeg);
  const Real kx = round(kProduct, k * z);
  return z - round(kTerm, kx - Real(p.clipLinear) * z);
}

// What the output path does with the soft clipper's value: one channel, two
// side by side (each from and to its own slot, as the compiler packs them),
// and the two lanes of a register. Frame is LiveFrame or HeldFrame.
template <class Frame>
[[gnu::noinline]] Real AfterClipper(Real z, const Frame& frame) {
  return z - Real(SoftClipper(z, frame));
}

template <class Frame>
[[gnu::noinline]] void AfterClipper(const Real* __restrict z, Real* __restrict out,
                                    const Frame& frame) {
  for (int c = 0; c < 2; ++c) out[c] = z[c] - Real(SoftClipper(z[c], frame));
}

#if ORVO_LANES
template <class Frame>
[[gnu::noinline]] Lanes AfterClipper(Lanes z, const Frame& frame) {
  for (int c = 0; c < 2; ++c) SetLane(z, c, Lane(z, c) - Real(SoftClipper(Lane(z, c), frame)));
  return z;
}
#endif

template <class Frame, class Words>
void CheckClipper(const ParameterBlock& p, const Words& words, Real z0, Real z1, int i) {
  const Frame frame(words);
  const Real e0 = ExpectedAfterClipper(z0, p), e1 = ExpectedAfterClipper(z1, p);
  const Real z[2] = {z0, z1};
  Real two[2];
  AfterClipper(z, two, frame);
  ASSERT_TRUE(Same(AfterClipper(z0, frame), e0) && Same(two[0], e0) && Same(two[1], e1))
      << "case " << i << ": z " << z0 << ", " << z1;
#if ORVO_LANES
  const Lanes lanes = AfterClipper(Lanes{z0, z1}, frame);
  ASSERT_TRUE(Same(lanes[0], e0) && Same(lanes[1], e1)) << "case " << i << " in lanes";
#endif
}

TEST(RoundingPoints, SoftClipperKeepsEveryRounding) {
  FpModeGuard guard;
  Random r(23);
  int changes[kPoints] = {};
  const int kCases = 4000;
  for (int i = 0; i < kCases; ++i) {
    ParameterBlock p{};
    p.clipKnee = float(r.Uniform(0.05, 2.0));
    p.clipNegGain = float(r.Uniform(0.1, 1.5));
    p.clipPosGain = float(r.Uniform(0.1, 1.5));
    p.clipLinear = float(r.Uniform(0.0, 1.0));
    const Real z0 = r.Uniform(-3.0, 3.0), z1 = r.Uniform(-3.0, 3.0);
    const Real e0 = ExpectedAfterClipper(z0, p);
    for (int at = 0; at < kPoints; ++at) changes[at] += !Same(ExpectedAfterClipper(z0, p, at), e0);
    CheckClipper<LiveFrame>(p, p, z0, z1, i);
    CheckClipper<HeldFrame>(p, HeldWords(p), z0, z1, i);
    if (HasFatalFailure()) return;
  }
  // Where the build rounds, each rounding shows in the result of a good many
  // cases, so that one the compiler leaves out cannot pass unseen.
  if (kRoundsSingles) {
    for (int at = 0; at < kPoints; ++at) EXPECT_GT(changes[at], kCases / 100) << "point " << at;
  }
}

// The rounding helpers themselves, taken straight back into double-typed
// arithmetic: a float-typed value (RoundToSingle), a value as its float field
// holds it (AsStoredSingle), and a value stored into a float field and read
// back.
struct Rounded {
  Real intermediate, asStored, readBack;
};

[[gnu::noinline]] Rounded RoundedForms(Real x) {
  float field;
  StoreSingle(field, x);
  return {AsReal(RoundToSingle(x)), AsStoredSingle(x), Real(field)};
}

struct TwoRounded {
  Real intermediate[2], asStored[2], readBack[2];
};

[[gnu::noinline]] void RoundedForms(const Real* __restrict x, TwoRounded* __restrict out) {
  float fields[2];
  for (int c = 0; c < 2; ++c) out->intermediate[c] = AsReal(RoundToSingle(x[c]));
  for (int c = 0; c < 2; ++c) out->asStored[c] = AsStoredSingle(x[c]);
  for (int c = 0; c < 2; ++c) StoreSingle(fields[c], x[c]);
  for (int c = 0; c < 2; ++c) out->readBack[c] = fields[c];
}

#if ORVO_LANES
[[gnu::noinline]] TwoRounded RoundedForms(Lanes x) {
  TwoRounded out;
  float fields[2];
  const Lanes intermediate = AsReal(RoundToSingle(x)), asStored = AsStoredSingle(x);
  Scattered(x, [&](int c) -> float& { return fields[c]; });
  for (int c = 0; c < 2; ++c) {
    out.intermediate[c] = intermediate[c];
    out.asStored[c] = asStored[c];
    out.readBack[c] = fields[c];
  }
  return out;
}
#endif

TEST(RoundingPoints, HelpersRoundToSingle) {
  FpModeGuard guard;
  Random r(29);
  for (int i = 0; i < 1000; ++i) {
    // Doubles that no float holds, of both signs and many magnitudes.
    Real x[2];
    for (Real& v : x) {
      do v = std::ldexp(r.Uniform(-1.0, 1.0), int(r.Below(60)) - 30);
      while (Same(Stored(v), v));
    }
    auto check = [&](Real got, Real expected, const char* form, int c) {
      ASSERT_TRUE(Same(got, expected)) << form << " of " << x[c] << " in lane " << c;
    };
    const Rounded one = RoundedForms(x[0]);
    check(one.intermediate, Intermediate(x[0]), "RoundToSingle", 0);
    check(one.asStored, Stored(x[0]), "AsStoredSingle", 0);
    check(one.readBack, Stored(x[0]), "StoreSingle", 0);
    TwoRounded two;
    RoundedForms(x, &two);
#if ORVO_LANES
    const TwoRounded lanes = RoundedForms(Lanes{x[0], x[1]});
#endif
    for (int c = 0; c < 2; ++c) {
      check(two.intermediate[c], Intermediate(x[c]), "RoundToSingle", c);
      check(two.asStored[c], Stored(x[c]), "AsStoredSingle", c);
      check(two.readBack[c], Stored(x[c]), "StoreSingle", c);
#if ORVO_LANES
      check(lanes.intermediate[c], Intermediate(x[c]), "RoundToSingle in lanes", c);
      check(lanes.asStored[c], Stored(x[c]), "AsStoredSingle in lanes", c);
      check(lanes.readBack[c], Stored(x[c]), "Scattered", c);
#endif
    }
  }
}

}  // namespace
}  // namespace orvo

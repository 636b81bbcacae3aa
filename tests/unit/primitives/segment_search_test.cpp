// The lookups' segment search, compiled with one deliverable's settings,
// against the scan the lookups are defined by: every breakpoint from 1 up in
// turn, the first that passes, or the last segment when none does. And the
// lookups over tables prepared for a call against the same lookups reading
// the tables in memory, bit for bit (PrepareTables, after the knob of
// builds/config.h that picks the prepared ones). Tables are random, in order
// and out of it, and hold the values that break comparisons.
#include "primitives/segment_search.h"

#include "primitives/level_curve.h"
#include "primitives/timing_lookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "abi/fp_mode_guard.h"
#include "records/blocks.h"
#include "records/frame_view.h"
#include "tests/fixtures/random.h"

namespace orvo {
namespace {

using test::Random;

template <int kLast, Passes kTest>
int Scan(const float* X, Real v) {
  for (int k = 1; k < kLast; ++k) {
    const Real x = Real(X[k]);
    if (kTest == Passes::kAtLeast ? x >= v : x < v) return k;
  }
  return kLast;
}

// Values that make comparisons interesting, as floats and as doubles.
const float kOddFloats[] = {0.0f,
                            -0.0f,
                            1.0f,
                            -1.0f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1e-40f,
                            -1e-40f,
                            std::numeric_limits<float>::max(),
                            0.5f,
                            0.25f};

float RandomBreakpoint(Random& r) {
  if (r.Below(4) == 0) return kOddFloats[r.Below(std::size(kOddFloats))];
  return float(r.Uniform(-0.2, 1.2));
}

// A table of n breakpoints: ascending, descending, or in no order, with ties
// and odd values mixed in.
std::vector<float> RandomTable(Random& r, int n) {
  std::vector<float> X(n);
  const int kind = r.Below(4);
  float at = float(r.Uniform(-0.1, 0.3));
  for (int k = 0; k < n; ++k) {
    switch (kind) {
      case 0:  // ascending, ties allowed
        if (r.Below(4)) at += float(r.Uniform(0.0, 0.08));
        X[k] = at;
        break;
      case 1:  // descending, ties allowed
        if (r.Below(4)) at -= float(r.Uniform(0.0, 0.08));
        X[k] = at;
        break;
      default:
        X[k] = RandomBreakpoint(r);
    }
  }
  for (int odd = r.Below(3); odd > 0; --odd) X[r.Below(n)] = RandomBreakpoint(r);
  return X;
}

// Levels to look up: around and at the breakpoints, beyond both ends, and odd.
std::vector<Real> Probes(Random& r, const std::vector<float>& X) {
  std::vector<Real> v;
  for (float x : X) {
    v.push_back(Real(x));
    v.push_back(std::nextafter(double(x), 2.0));
    v.push_back(std::nextafter(double(x), -2.0));
  }
  for (int i = 0; i < 40; ++i) v.push_back(r.Uniform(-0.5, 1.5));
  for (double odd : {0.0, -0.0, 1e-300, 1e-39, -1e-39, 1e300, HUGE_VAL, -HUGE_VAL,
                     std::numeric_limits<double>::quiet_NaN()}) {
    v.push_back(Real(odd));
  }
  return v;
}

std::string Describe(const std::vector<float>& X) {
  std::string s;
  for (float x : X) s += std::to_string(x) + " ";
  return s;
}

template <int kLast, Passes kTest>
void ExpectSearchIsTheScan(uint64_t seed) {
  // The lookups search inside the call's floating-point mode; so do both here.
  FpModeGuard guard;
  Random r(seed);
  for (int table = 0; table < 2000; ++table) {
    const std::vector<float> X = RandomTable(r, kLast + 1);
    for (Real v : Probes(r, X)) {
      const int got = FirstPassing<kLast, kTest>(X.data(), v);
      const int want = Scan<kLast, kTest>(X.data(), v);
      if (got != want) {
        FAIL() << "level " << double(v) << ": segment " << got << ", scan " << want
               << "\ntable: " << Describe(X);
      }
    }
  }
}

TEST(SegmentSearch, LevelCurveFindsTheSegmentTheScanFinds) {
  ExpectSearchIsTheScan<LevelCurveTables::kPoints - 1, Passes::kAtLeast>(1);
}

TEST(SegmentSearch, TimingLookupFindsTheSegmentTheScanFinds) {
  ExpectSearchIsTheScan<TimingTables::kPoints - 1, Passes::kBelow>(2);
}

// Every breakpoint is in the search: a single passing breakpoint anywhere is
// found, and with none the last segment is taken.
TEST(SegmentSearch, ASinglePassingBreakpointIsFoundWhereverItIs) {
  FpModeGuard guard;
  constexpr int kLast = LevelCurveTables::kPoints - 1;
  for (int at = 1; at <= kLast; ++at) {
    std::vector<float> X(kLast + 1, 0.0f);
    X[at] = 1.0f;
    EXPECT_EQ((FirstPassing<kLast, Passes::kAtLeast>(X.data(), 0.5)), at);
  }
  const std::vector<float> none(kLast + 1, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ((FirstPassing<kLast, Passes::kAtLeast>(none.data(), 0.5)), kLast);
}

// The same bits (a long double's ten, a double's eight), or both not a
// number: of two NaN operands, which one an operation passes on depends on
// the registers the compiler gives them, in either form.
template <class T>
bool SameBits(T a, T b) {
  if (std::isnan(a) && std::isnan(b)) return true;
  return std::memcmp(&a, &b, std::is_same_v<T, long double> ? 10 : sizeof(T)) == 0;
}

TEST(PrepareTables, ThePreparedLevelCurveGivesTheBitsOfTheCurveInMemory) {
  FpModeGuard guard;
  Random r(3);
  constexpr int kPoints = LevelCurveTables::kPoints;
  for (int table = 0; table < 2000; ++table) {
    const std::vector<float> X = RandomTable(r, kPoints), Y = RandomTable(r, kPoints);
    const LevelCurveInMemory inMemory{X.data(), {Y.data()}};
    const PreparedTable<kPoints, 1> prepared(inMemory);
    for (Real v : Probes(r, X)) {
      const Real want = LevelCurve(v, inMemory), got = LevelCurve(v, prepared);
      if (!SameBits(got, want)) {
        FAIL() << "level " << double(v) << ": " << double(got) << ", in memory " << double(want)
               << "\nbreakpoints: " << Describe(X) << "\nvalues: " << Describe(Y);
      }
    }
  }
}

TEST(PrepareTables, ThePreparedTimingTablesGiveTheBitsOfTheTablesInMemory) {
  FpModeGuard guard;
  Random r(4);
  constexpr int kPoints = TimingTables::kPoints;
  const float kScales[] = {1.0f, 0.0f, 2.5f, std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
  for (int table = 0; table < 2000; ++table) {
    std::vector<float> X = RandomTable(r, kPoints);
    // Most real tables start at 1 and fall from there.
    if (r.Coin()) X[0] = 1.0f;
    const std::vector<float> F = RandomTable(r, kPoints), S = RandomTable(r, kPoints);
    const TimingTablesInMemory inMemory{X.data(), {F.data(), S.data()}};
    const PreparedTable<kPoints, 2> prepared(inMemory);
    ParameterBlock block{};
    block.timingScale = r.Below(3) ? 1.0f : kScales[r.Below(std::size(kScales))];
    const LiveFrame frame(block);
    for (Real level : Probes(r, X)) {
      const DoublePair want = TimingLookup(level, frame, inMemory);
      const DoublePair got = TimingLookup(level, frame, prepared);
      if (!SameBits(got[0], want[0]) || !SameBits(got[1], want[1])) {
        FAIL() << "level " << double(level) << " scale " << block.timingScale << ": (" << got[0]
               << ", " << got[1] << "), in memory (" << want[0] << ", " << want[1]
               << ")\nbreakpoints: " << Describe(X);
      }
    }
  }
}

}  // namespace
}  // namespace orvo

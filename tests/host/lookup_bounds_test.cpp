// The cell's two lookups read only their own tables (a fault fails the run), whatever the level and
// whatever the tables hold: each table is placed against an inaccessible page,
// in front and behind, so one float outside is a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/fixtures/fp_registers.h"
#include "tests/fixtures/guarded_memory.h"
#include "tests/fixtures/instance.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class LookupBounds : public DeliverableTest {
 protected:

  // Runs a few frames of `input` with both tables moved into guarded memory,
  // once against each edge, and returns the instance of the last run.
  Instance RunGuarded(const Instance& start, const std::vector<float>& input) {
    Instance in = start;
    for (bool atEnd : {false, true}) {
      in = start;
      GuardedPage curvePage, timingPage;
      void* curves = atEnd ? curvePage.AtEnd(sizeof in.curves) : curvePage.AtStart();
      void* timing = atEnd ? timingPage.AtEnd(sizeof in.timing) : timingPage.AtStart();
      std::memcpy(curves, &in.curves, sizeof in.curves);
      std::memcpy(timing, &in.timing, sizeof in.timing);
      in.resources.levelCurves = static_cast<const float*>(curves);
      in.resources.timingTables = static_cast<const float*>(timing);
      std::vector<float> samples = input, out(input.size());
      in.UsePlanar(samples, out, 1, int(input.size()));
      const uint32_t saved = GetMxcsr();
      EXPECT_EQ(in.Call(lib_.proc, 1, int(input.size())), int(input.size()));
      SetMxcsr(saved);
      in.resources.levelCurves = &in.curves.levelPoints[0][0];
      in.resources.timingTables = in.timing.timingPoints;
    }
    return in;
  }
};

// A cell above its target, so that every frame looks its timing up.
Instance Falling() {
  Instance in;
  MusicalPreset(in);
  in.state.cellMajor = 3.0;
  in.state.cellMinor = 1.0;
  return in;
}

struct TableCase {
  const char* what;
  void (*spoil)(Instance&);
  bool curveFinite = true;  // the level curve still yields finite targets
};

TEST_P(LookupBounds, StayInsideTheirTablesForAnyLevelAndAnyTable) {
  const TableCase cases[] = {
      {"infinite level, zero scale", [](Instance& in) { in.params.timingScale = 0.0f; }},
      {"scale not a number", [](Instance& in) { in.params.timingScale = kNaN; }},
      {"first breakpoint below 1", [](Instance& in) { in.timing.timingPoints[0] = 0.5f; }},
      {"breakpoints all NaN",
       [](Instance& in) {
         for (float& x : in.timing.timingPoints) x = kNaN;
       }},
      {"breakpoints ascending",
       [](Instance& in) {
         for (int i = 0; i < 12; ++i) in.timing.timingPoints[i] = float(i);
       }},
      {"level curve all NaN",
       [](Instance& in) {
         for (float& x : in.curves.levelPoints[0]) x = kNaN;
       },
       false},
      {"level curve set 1 and everything after it NaN",
       [](Instance& in) {
         in.params.blendMode = 1;
         for (float& x : in.curves.levelPoints[1]) x = kNaN;
         for (float& x : in.curves.levelValues[0]) x = kNaN;
         for (float& x : in.curves.levelValues[1]) x = kNaN;
       },
       false},
      {"level curve descending",
       [](Instance& in) {
         for (int i = 0; i < 26; ++i) in.curves.levelPoints[0][i] = float(25 - i);
       }},
      {"level curve with infinite ends",
       [](Instance& in) {
         in.curves.levelPoints[0][0] = -kInf;
         in.curves.levelPoints[0][25] = kInf;
       }},
  };
  for (const TableCase& c : cases) {
    for (float sample : {0.5f, kInf, kNaN, 1e30f}) {
      Instance in = Falling();
      c.spoil(in);
      SCOPED_TRACE(c.what);
      const Instance after = RunGuarded(in, std::vector<float>(8, sample));
      // A finite input and a finite curve keep the cell finite.
      if (std::isfinite(sample) && c.curveFinite) {
        EXPECT_TRUE(std::isfinite(after.state.cellMajor));
      }
    }
  }
}

// Where the timing lookup finds no segment, it holds the first breakpoint's
// coefficients, as the flat end of the curve beyond its top.
TEST_P(LookupBounds, TimingWithoutASegmentTakesTheFirstBreakpointsCoefficients) {
  for (const TableCase& c :
       {TableCase{"scale not a number", [](Instance& in) { in.params.timingScale = kNaN; }},
        TableCase{"first breakpoint below 1",
                  [](Instance& in) { in.timing.timingPoints[0] = 0.5f; }}}) {
    Instance in = Falling();
    for (int i = 0; i < 26; ++i) in.curves.levelValues[0][i] = 0.5f;
    in.params.timingScale = 1e6f;  // any level lifts the lookup's input to 1
    c.spoil(in);
    const Instance after = RunGuarded(in, {0.5f});
    const double kMaj = in.timing.timingMajor[0], kMin = in.timing.timingMinor[0];
    EXPECT_DOUBLE_EQ(after.state.cellMajor, kMaj * 3.0 + (1 - kMaj) * (0.5 * 0.75)) << c.what;
    EXPECT_DOUBLE_EQ(after.state.cellMinor, kMin * 1.0 + (1 - kMin) * (0.5 * 0.25)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(All, LookupBounds, ::testing::ValuesIn(kDeliverables), DeliverableName);

}  // namespace
}  // namespace orvo::test

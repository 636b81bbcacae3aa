// The one table of controls that every front end is generated from: what a
// host and the command line rely on it for.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "kit/control_table.h"
#include "kit/controls.h"

namespace orvo::kit {
namespace {

bool IsIdentifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

TEST(ControlTable, EveryControlOnceWithItsDefaultInRange) {
  std::set<std::string> symbols, options;
  // Each field of Controls is reached by exactly one entry: changing one
  // control's value moves no other control.
  for (const ControlDescriptor& c : ControlTable()) {
    SCOPED_TRACE(c.symbol);
    EXPECT_TRUE(IsIdentifier(c.symbol));  // a plug-in port symbol must be
    EXPECT_TRUE(symbols.insert(c.symbol).second);
    EXPECT_TRUE(options.insert(c.option).second);
    EXPECT_LT(c.minimum, c.maximum);
    EXPECT_GE(c.Default(), c.minimum);
    EXPECT_LE(c.Default(), c.maximum);
    if (c.kind == ControlKind::kChoice) {
      EXPECT_EQ(c.minimum, 0);
      EXPECT_EQ(c.maximum, static_cast<double>(c.choices.size() - 1));
    }
    Controls moved;
    const double other = c.Default() == c.maximum ? c.minimum : c.maximum;
    c.set(moved, other);
    EXPECT_EQ(c.get(moved), other);
    for (const ControlDescriptor& d : ControlTable()) {
      if (&d != &c) {
        EXPECT_EQ(d.get(moved), d.Default()) << d.symbol;
      }
    }
  }
  EXPECT_EQ(ControlTable().size(), 14u);
}

TEST(ControlTable, ValuesReadBackAsWritten) {
  for (const ControlDescriptor& c : ControlTable()) {
    SCOPED_TRACE(c.symbol);
    for (double v : {c.minimum, c.maximum, c.Default()}) {
      const ParsedValue back = ParseControlValue(c, FormatControlValue(c, v));
      ASSERT_TRUE(back.value) << back.why;
      EXPECT_EQ(*back.value, v);
    }
    if (c.kind != ControlKind::kChoice) {
      EXPECT_FALSE(ParseControlValue(c, ShortestNumber(c.maximum + 1)).value);
      EXPECT_FALSE(ParseControlValue(c, ShortestNumber(c.minimum - 1)).value);
    }
    EXPECT_FALSE(ParseControlValue(c, "").value);
    EXPECT_FALSE(ParseControlValue(c, "nan").value);
    EXPECT_FALSE(ParseControlValue(c, "1x").value);
  }
}

TEST(ControlTable, WhatTheEntriesMean) {
  Controls c;
  FindControl("detector")->set(c, *ParseControlValue(*FindControl("detector"), "blend").value);
  EXPECT_EQ(c.detector, DetectorMode::kBlend);
  FindControl("hum")->set(c, 2);
  EXPECT_EQ(c.hum, Hum::k60Hz);
  // A host's enable is the bypass inverted, and on by default.
  const ControlDescriptor& enabled = *FindControl("bypass");
  EXPECT_STREQ(enabled.symbol, "enabled");
  EXPECT_EQ(enabled.Default(), 1.0);
  enabled.set(c, 0.0);
  EXPECT_TRUE(c.bypass);
  // The noise floor's minimum is off: no noise at all in the design.
  const ControlDescriptor& noise = *FindControl("noise_level");
  EXPECT_EQ(FormatControlValue(noise, noise.Default()), "off");
  noise.set(c, noise.minimum);
  EXPECT_TRUE(std::isinf(c.noiseDb));
  ParameterBlock p;
  LevelCurveTables curves;
  TimingTables timing;
  DesignCoefficients(c, 48000, p, curves, timing);
  EXPECT_EQ(p.noiseLevel, 0.0f);
  noise.set(c, -60);
  DesignCoefficients(c, 48000, p, curves, timing);
  EXPECT_GT(p.noiseLevel, 0.0f);
}

// A moved control redesigns only the parts its entry names: from any other
// design, those parts alone give the whole design of the new values, for
// every control moved to each end of its range, from every named setting.
TEST(ControlTable, EachControlsPartsAreAllItShapes) {
  const auto same = [](const auto& a, const auto& b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (double fs : {44100.0, 96000.0}) {
    for (const NamedSetting& s : NamedSettings()) {
      const Controls from = s.Apply();
      for (const ControlDescriptor& control : ControlTable()) {
        for (double value : {control.minimum, control.maximum}) {
          SCOPED_TRACE(std::string(s.symbol) + ": " + control.symbol + " to " +
                       ShortestNumber(value) + " at " + ShortestNumber(fs));
          Controls to = from;
          control.set(to, value);
          ParameterBlock p, expected;
          LevelCurveTables curves, expectedCurves;
          TimingTables timing;
          DesignCoefficients(from, fs, p, curves, timing);
          DesignCoefficients(to, fs, expected, expectedCurves, timing);
          DesignParts(control.parts, to, fs, p, curves);
          EXPECT_TRUE(same(p, expected));
          EXPECT_TRUE(same(curves, expectedCurves));
        }
      }
    }
  }
}

TEST(NamedSettings, NameControlsThatExistWithValuesInRange) {
  std::set<std::string> names;
  for (const NamedSetting& s : NamedSettings()) {
    SCOPED_TRACE(s.symbol);
    EXPECT_TRUE(IsIdentifier(s.symbol));
    EXPECT_TRUE(names.insert(s.symbol).second);
    EXPECT_EQ(FindNamedSetting(s.symbol), &s);
    const Controls applied = s.Apply();
    for (const NamedSetting::Value& v : s.values) {
      const ControlDescriptor* c = FindControl(v.control);
      ASSERT_NE(c, nullptr) << v.control;
      EXPECT_GE(v.value, c->minimum);
      EXPECT_LE(v.value, c->maximum);
      EXPECT_EQ(c->get(applied), v.value) << v.control;
      EXPECT_NE(v.value, c->Default()) << v.control << " restates its default";
    }
  }
  EXPECT_FALSE(names.empty());
}

}  // namespace
}  // namespace orvo::kit

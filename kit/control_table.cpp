/*
 * Turns the musical controls into a table of rows and offers lookup, text conversion and named
 * settings on top of it. Each row carries a getter and a setter on Controls, so callers handle
 * plain doubles whatever type the field has. Text from a user goes through FindControl to a row,
 * through ParseControlValue to a double in range, and then into the row's setter;
 * FormatControlValue goes from a double back to text. Named settings are lists of symbol and value
 * that Apply writes through the same setters. The tables are constant, so no call affects a later
 * one.
 */
#include "kit/control_table.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvo::kit {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A choice's value is its index here, which ORVO_CHOICE casts to DetectorMode, so the order must
// match the enumerators: "fb" is 1, kFeedback.
constexpr ControlChoice kDetectorChoices[] = {
    {"ff", "Feed-forward"},
    {"fb", "Feedback"},
    {"blend", "Blend"},
};
// In the order of the Hum enumerators. The word is not the value: "50" stands for index 1.
constexpr ControlChoice kHumChoices[] = {
    {"off", "Off"},
    {"50", "50 Hz"},
    {"60", "60 Hz"},
};

// The plug-in's and the renderer's floor for the added noise: at it the noise
// is off altogether.
constexpr double kNoiseFloorDb = -120.0;

// Each of these macros expands to two initialisers, the row's get and set. The lambdas capture
// nothing, which lets them convert to the descriptor's plain function pointers.
#define ORVO_NUMBER(field) \
  [](const Controls& c) { return c.field; }, [](Controls& c, double v) { c.field = v; }
// The setter rounds to the nearest index (1.6 becomes 2) but does not check it, so the value must
// already lie within the row's range.
#define ORVO_CHOICE(field, Type)                                 \
  [](const Controls& c) { return static_cast<double>(c.field); }, \
      [](Controls& c, double v) { c.field = static_cast<Type>(std::lround(v)); }
#define ORVO_TOGGLE(field) \
  [](const Controls& c) { return c.field ? 1.0 : 0.0; }, [](Controls& c, double v) { c.field = v >= 0.5; }

// Rows are initialised by position, in the descriptor's field order. The parts mask must name
// everything the field shapes: detector and blend amount include kDesignCurves because the level
// curve depends on what the detector hears. The noise row translates at its floor: the default of
// minus infinity reads as -120, and setting -120 stores minus infinity again.
const ControlDescriptor kControls[] = {
    {"peak_reduction", "peak-reduction", "Peak reduction", ControlKind::kNumber, 0, 100, "%", "N",
     {}, nullptr, "threshold from 0 down to -50 dBFS", nullptr,
     kDesignThreshold, ORVO_NUMBER(peakReduction)},
    {"ratio", "ratio", "Ratio", ControlKind::kNumber, 1.5, 20, ":1", "R", {}, nullptr,
     "dB in per dB out above the threshold (feedback: at most about 4)", nullptr,
     kDesignCurves, ORVO_NUMBER(ratio)},
    {"output_gain", "output-gain", "Output gain", ControlKind::kNumber, -30, 30, "dB", "DB", {},
     nullptr, "make-up gain", nullptr,
     kDesignOutputGain, ORVO_NUMBER(outputGainDb)},
    {"detector", "detector", "Detector", ControlKind::kChoice, 0, 2, "", "MODE", kDetectorChoices,
     nullptr, "what the detector hears: the input, the output, or a blend", nullptr,
     kDesignDetectorMode | kDesignCurves, ORVO_CHOICE(detector, DetectorMode)},
    {"blend_amount", "blend-amount", "Blend amount", ControlKind::kNumber, 0, 1, "×", "A", {},
     nullptr, "the feed-forward share in blend", nullptr,
     kDesignDetectorMode | kDesignCurves, ORVO_NUMBER(blendAmount)},
    {"emphasis", "emphasis", "Emphasis", ControlKind::kNumber, 0, 24, "dB", "DB", {}, nullptr,
     "detector bass cut at 150 Hz", nullptr,
     kDesignEmphasis, ORVO_NUMBER(emphasisDb)},
    {"colour", "colour", "Colour", ControlKind::kNumber, -1, 1, "×", "C", {}, nullptr,
     "tone change as the cell closes: darker above 0, brighter below", nullptr,
     kDesignColour, ORVO_NUMBER(colour)},
    {"hum", "hum", "Hum", ControlKind::kChoice, 0, 2, "", "MODE", kHumChoices, nullptr,
     "mains hum added after the output gain", nullptr,
     kDesignHum, ORVO_CHOICE(hum, Hum)},
    {"hum_level", "hum-level", "Hum level", ControlKind::kNumber, -120, 0, "dB", "DB", {},
     nullptr, "peak of the hum's fundamental, in dBFS", nullptr,
     kDesignHum, ORVO_NUMBER(humDb)},
    {"noise_level", "noise-level", "Noise level", ControlKind::kNumber, kNoiseFloorDb, 0, "dB",
     "DB", {}, "off", "RMS of the added noise in dBFS; the minimum is off", nullptr,
     kDesignNoise, [](const Controls& c) { return std::max(c.noiseDb, kNoiseFloorDb); },
     [](Controls& c, double v) { c.noiseDb = v <= kNoiseFloorDb ? -kInf : v; }},
    {"drive", "drive", "Drive", ControlKind::kNumber, 0, 1, "×", "D", {}, nullptr,
     "saturation (0: off)", nullptr,
     kDesignDrive, ORVO_NUMBER(saturationDrive)},
    {"limit_bass", "limit-bass", "Limit bass", ControlKind::kToggle, 0, 1, "", "", {}, nullptr,
     "hold the bass below 200 Hz in the detector", nullptr,
     kDesignBandLimits, ORVO_TOGGLE(limitBass)},
    {"limit_treble", "limit-treble", "Limit treble", ControlKind::kToggle, 0, 1, "", "", {},
     nullptr, "hold the treble above 5 kHz in the detector", nullptr,
     kDesignBandLimits, ORVO_TOGGLE(limitTreble)},
    // A host's enable is on when processing, so the port is the bypass
    // inverted; the renderer's option keeps the familiar name.
    {"enabled", "bypass", "Enabled", ControlKind::kToggle, 0, 1, "", "", {}, nullptr,
     "processing when on; when off, the input, crossfaded over 10 ms and then bit for bit, "
     "while the cell keeps running",
     "lv2:enabled",
     kDesignBypass, [](const Controls& c) { return c.bypass ? 0.0 : 1.0; },
     [](Controls& c, double v) { c.bypass = v < 0.5; }},
};

#undef ORVO_NUMBER
#undef ORVO_CHOICE
#undef ORVO_TOGGLE

// Values here go straight to the setters without ParseControlValue's range check, so keep them
// within each row's limits.
constexpr NamedSetting::Value kGentle[] = {
    {"peak_reduction", 30}, {"ratio", 2}, {"output_gain", 2}};
constexpr NamedSetting::Value kVocal[] = {
    {"peak_reduction", 55}, {"emphasis", 6}, {"output_gain", 4}, {"colour", 0.2}};
// Choices are given by index: detector 1 is feedback.
constexpr NamedSetting::Value kBass[] = {
    {"peak_reduction", 50}, {"ratio", 6}, {"detector", 1}, {"limit_treble", 1},
    {"output_gain", 3}};
// Peak reduction 70 puts the threshold at -0.5 * 70 = -35 dBFS, and 20 is the highest ratio the
// table allows.
constexpr NamedSetting::Value kLimit[] = {
    {"peak_reduction", 70}, {"ratio", 20}, {"output_gain", 6}, {"limit_bass", 1}};
// Detector 2 is the blend, which is what gives blend_amount its effect; hum 1 is 50 Hz.
constexpr NamedSetting::Value kVintage[] = {
    {"peak_reduction", 45}, {"ratio", 3}, {"detector", 2}, {"blend_amount", 0.4},
    {"colour", 0.5}, {"drive", 0.6}, {"hum", 1}, {"hum_level", -80},
    {"noise_level", -90}, {"output_gain", 3}};

const NamedSetting kSettings[] = {
    {"gentle", "Gentle levelling", kGentle},
    {"vocal", "Vocal", kVocal},
    {"bass", "Bass, from the output", kBass},
    {"limit", "Limiting", kLimit},
    {"vintage", "Coloured and noisy", kVintage},
};

}  // namespace

// The span's fixed extent ties the table to kControlCount: adding or removing a row without
// changing the constant fails to compile.
std::span<const ControlDescriptor, kControlCount> ControlTable() { return kControls; }

// Compares whole names, case included. The pointer refers to the static table, so it stays valid
// and is not the caller's to free. "bypass" finds the "enabled" row, where 0 is the value that
// sets Controls::bypass.
const ControlDescriptor* FindControl(std::string_view name) {
  for (const ControlDescriptor& c : kControls) {
    if (name == c.symbol || name == c.option) return &c;
  }
  return nullptr;
}

// Without a precision, to_chars picks the shortest text that round-trips, at most 24 characters
// for a double. It writes no terminator, hence the string built from the end pointer.
std::string ShortestNumber(double value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

std::string FormatControlValue(const ControlDescriptor& control, double value) {
  switch (control.kind) {
    case ControlKind::kChoice: {
      const long index = std::lround(value);
      // An index with no word, such as 5 for the detector, falls through to be printed as a
      // number.
      if (index >= 0 && index < static_cast<long>(control.choices.size())) {
        return control.choices[index].word;
      }
      break;
    }
    case ControlKind::kToggle: return value >= 0.5 ? "1" : "0";
    case ControlKind::kNumber:
      // At or below the minimum, so both -120 and minus infinity print as "off" for the noise
      // level.
      if (control.offWord != nullptr && value <= control.minimum) return control.offWord;
      break;
  }
  return ShortestNumber(value);
}

ParsedValue ParseControlValue(const ControlDescriptor& control, std::string_view text) {
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string given(text);
  if (control.kind == ControlKind::kChoice) {
    std::string words;
    for (std::size_t i = 0; i < control.choices.size(); ++i) {
      if (given == control.choices[i].word) return {static_cast<double>(i), {}};
      // Builds the list for the error message as it searches: three choices read "ff, fb or
      // blend".
      words += i == 0 ? "" : i + 1 == control.choices.size() ? " or " : ", ";
      words += control.choices[i].word;
    }
    return {std::nullopt, "'" + given + "' is not " + words};
  }
  // Tested before strtod, which would reject the word. For the noise level this yields -120, which
  // the row's setter stores as minus infinity.
  if (control.offWord != nullptr && given == control.offWord) return {control.minimum, {}};
  // strtod, not from_chars: it takes "+1" and "1e1" as people write them.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(given.c_str(), &end);
  // The whole text must be consumed, so "12dB" fails, and "1e999" fails through ERANGE. NaN needs
  // its own test because both comparisons in the range check below are false for it; infinity
  // parses and is refused there.
  if (given.empty() || end != given.c_str() + given.size() || errno == ERANGE ||
      std::isnan(value)) {
    return {std::nullopt, "'" + given + "' is not a number"};
  }
  if (value < control.minimum || value > control.maximum) {
    return {std::nullopt, given + " is outside " + ShortestNumber(control.minimum) + " to " +
                              ShortestNumber(control.maximum)};
  }
  // The range check alone would let 0.5 through.
  if (control.kind == ControlKind::kToggle && value != 0 && value != 1) {
    return {std::nullopt, "'" + given + "' is not 0 or 1"};
  }
  return {value, {}};
}

// Works on its own copy, and controls the setting does not list keep the values passed in. The
// lookup result is used without a null check, so every name in the lists above must match a table
// row.
Controls NamedSetting::Apply(Controls controls) const {
  for (const Value& v : values) FindControl(v.control)->set(controls, v.value);
  return controls;
}

std::span<const NamedSetting> NamedSettings() { return kSettings; }

// Matches the symbol only, not the label; nullptr when there is none.
const NamedSetting* FindNamedSetting(std::string_view symbol) {
  for (const NamedSetting& s : kSettings) {
    if (symbol == s.symbol) return &s;
  }
  return nullptr;
}

}  // namespace orvo::kit

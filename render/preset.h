// Presets: every field of one instance's blocks as TOML, named as in orvo.h:
// the ParameterBlock under [parameters], the two tables under [levelCurves]
// and [timingTables], the initial InstanceState and filter memories under
// [state], and the sample rate the coefficients were designed for. Words the
// library does not read are not stored.
//
// Floats are written widened to double and doubles as they are, each in the
// shortest form that reads back to the same value, so a preset reproduces
// its blocks bit for bit.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "kit/controls.h"

namespace orvo::render {

struct Preset {
  double sampleRate = 0.0;
  int sampleRateLine = 0;  // where the file states it, for messages
  kit::Blocks blocks;
};

// The preset text; `comment` (any number of lines) goes at the top, each
// line prefixed with "# ".
std::string FormatPreset(const kit::Blocks& blocks, double sampleRate,
                         const std::string& comment);

// Writes the text atomically and checks that it reads back to the same
// blocks.
void WritePreset(const std::string& path, const kit::Blocks& blocks, double sampleRate,
                 const std::string& comment);

// Throws PresetError whose message names the file, the line and the field's
// dotted path (e.g. "p.toml:12: parameters.bandCompA.split.c1: expected a
// number, found a string").
Preset ParsePreset(std::string_view text, const std::string& path);
Preset ReadPreset(const std::string& path);

class PresetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvo::render

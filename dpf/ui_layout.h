// Where everything sits on the plug-in's face, in base units: the window is
// kWidth by kHeight units, and one unit is width / kWidth pixels at any
// size (the aspect ratio is kept). The UI places its widgets from here, and
// the UI tests find a knob or a meter's bar from here too, so a widget moved
// here moves for both.
#pragma once

#include <cstdint>
#include <string_view>

namespace orvo::dpf::ui {

inline constexpr int kWidth = 960;
inline constexpr int kHeight = 440;
// The smallest the window may be made, as a share of the base size.
inline constexpr double kMinimumShare = 0.75;

struct Box {
  float x, y, w, h;
  float CentreX() const { return x + w / 2; }
  float CentreY() const { return y + h / 2; }
};

// Knob sizes: the large main ones, the medium blend amount, the small
// colouration ones. A knob's box holds its name above and its value below.
inline constexpr float kLargeKnob = 132;
inline constexpr float kSmallKnob = 84;
// A knob's name fills the top of its box, its value text the bottom.
inline constexpr float kKnobNameHeight = 20;
inline constexpr float kKnobValueHeight = 24;

struct Placement {
  const char* symbol;  // the control table's
  Box box;
};

// Every control of the table, by its symbol. Choices and toggles are the
// boxes of their selectors.
inline constexpr Placement kPlacements[] = {
    // The main group.
    {"peak_reduction", {32, 78, kLargeKnob, 172}},
    {"ratio", {186, 78, kLargeKnob, 172}},
    {"output_gain", {340, 78, kLargeKnob, 172}},
    {"detector", {32, 300, 300, 56}},
    {"blend_amount", {370, 272, 104, 136}},
    // The colouration group.
    {"emphasis", {524, 78, kSmallKnob, 118}},
    {"colour", {616, 78, kSmallKnob, 118}},
    {"drive", {708, 78, kSmallKnob, 118}},
    {"hum", {524, 224, 176, 56}},
    {"hum_level", {708, 204, kSmallKnob, 118}},
    {"noise_level", {524, 290, kSmallKnob, 118}},
    {"limit_bass", {620, 340, 84, 56}},
    {"limit_treble", {712, 340, 84, 56}},
    // The host's bypass, in the title bar.
    {"enabled", {828, 8, 116, 36}},
};

inline constexpr Box kMainPanel = {16, 56, 476, 368};
inline constexpr Box kColourPanel = {508, 56, 300, 368};
inline constexpr Box kMeterPanel = {820, 56, 124, 368};

// The meters' tracks (the bar moves inside), name above, reading below.
inline constexpr Box kInputMeter = {834, 96, 18, 280};
inline constexpr Box kReductionMeter = {870, 96, 28, 280};
inline constexpr Box kOutputMeter = {916, 96, 18, 280};

inline constexpr const Placement* FindPlacement(std::string_view symbol) {
  for (const Placement& p : kPlacements) {
    if (symbol == p.symbol) return &p;
  }
  return nullptr;
}

// The colour of the gain-reduction bar, 0xRRGGBB; nothing else inside the
// meter's track has it.
inline constexpr uint32_t kReductionColour = 0xF2A33A;
// The window's ground, around the panels: the corners have it.
inline constexpr uint32_t kBackgroundColour = 0x1B1C1F;

}  // namespace orvo::dpf::ui

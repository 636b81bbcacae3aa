// What the knobs and selectors share: the control of the table each stands
// for, its value in the table's units, where it sits, and the listener it
// tells of a user's edits. A widget never sets a parameter itself: the UI
// (dpf/ui.cpp) does, through DPF, and tells the widget what the host holds.
#pragma once

#include <cstdint>
#include <string>

#include "NanoVG.hpp"
#include "dpf/ui_layout.h"
#include "kit/control_table.h"

namespace orvo::dpf::ui {

// A user's edit of one control, in the table's units. A drag is a gesture:
// Began, any number of Changed, Ended; a click or a typed value is a
// gesture of one Changed.
class ControlListener {
 public:
  virtual void ControlBegan(uint32_t index) = 0;
  virtual void ControlChanged(uint32_t index, double value) = 0;
  virtual void ControlEnded(uint32_t index) = 0;

 protected:
  ~ControlListener() = default;
};

// The palette, 0xRRGGBB.
namespace colour {
inline constexpr uint32_t kBackground = kBackgroundColour;
inline constexpr uint32_t kPanel = 0x26282C;
inline constexpr uint32_t kPanelEdge = 0x34373C;
inline constexpr uint32_t kText = 0xE6E2DA;
inline constexpr uint32_t kDimText = 0x9A968E;
inline constexpr uint32_t kTrack = 0x3E4147;
inline constexpr uint32_t kKnobBody = 0x4A4E55;
inline constexpr uint32_t kMain = 0xF2A33A;        // the main controls' accent
inline constexpr uint32_t kColouration = 0x58C4B4;  // the colouration group's
inline constexpr uint32_t kValueBox = 0x17181A;
inline constexpr uint32_t kError = 0xE0504A;
}  // namespace colour

inline DGL_NAMESPACE::Color Rgb(uint32_t rgb, float alpha = 1.0f) {
  return DGL_NAMESPACE::Color(static_cast<int>(rgb >> 16 & 0xFF), static_cast<int>(rgb >> 8 & 0xFF),
                              static_cast<int>(rgb & 0xFF), alpha);
}

// The double a float parameter stands for: the shortest decimal that reads
// back to the float, so that 0.1f reads "0.1" and not 0.100000001.
double AsTyped(float value);

// A control's value as text for people: the table's text (a choice's
// label, the off word, or the shortest decimal) with its unit.
std::string ValueText(const kit::ControlDescriptor& control, double value);

class ControlWidget : public DGL_NAMESPACE::NanoSubWidget {
 public:
  ControlWidget(DGL_NAMESPACE::NanoTopLevelWidget* parent, uint32_t index, ControlListener& listener,
                uint32_t accent);

  uint32_t index() const { return index_; }
  const kit::ControlDescriptor& control() const { return kit::ControlTable()[index_]; }
  double value() const { return value_; }

  // What the host holds now, in the table's units; drawn at the next paint.
  void SetValue(double value);

  // Sits at `box` (base units) with one unit `scale` pixels.
  void Place(const Box& box, float scale);

 protected:
  float scale() const { return scale_; }
  uint32_t accent() const { return accent_; }
  ControlListener& listener() { return listener_; }
  void FontSize(float units) {
    fontFace(NANOVG_DEJAVU_SANS_TTF);
    fontSize(units * scale_);
  }

 private:
  uint32_t index_;
  ControlListener& listener_;
  uint32_t accent_;
  double value_;
  float scale_ = 1;
};

}  // namespace orvo::dpf::ui

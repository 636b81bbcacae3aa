// A selector for a choice (a row of segments, one per choice, the table's
// labels, under the control's name) or a toggle (one button that lights
// when on). A click chooses; there is nothing to drag.
#pragma once

#include "dpf/control_widget.h"

namespace orvo::dpf::ui {

class Selector : public ControlWidget {
 public:
  // A toggle's button reads `label` (the control's name if null) and, with
  // `litWhenOff`, lights when the control is off: the host's bypass is the
  // enable turned over.
  Selector(DGL_NAMESPACE::NanoTopLevelWidget* parent, uint32_t index, ControlListener& listener, uint32_t accent,
           const char* label = nullptr, bool litWhenOff = false);

 protected:
  void onNanoDisplay() override;
  bool onMouse(const MouseEvent& ev) override;
  bool onMotion(const MotionEvent& ev) override;

 private:
  bool toggle() const { return control().kind == kit::ControlKind::kToggle; }
  int Segments() const;
  // The segments' row, in pixels, and the segment under x (or -1).
  Box Row() const;
  int SegmentAt(double x, double y) const;
  int Chosen() const;

  const char* label_;
  bool litWhenOff_;
  int hover_ = -1;
};

}  // namespace orvo::dpf::ui

// A knob for a continuous control: its name above, the dial, and its value
// as text below. Dragged up or down (Shift for fine steps), turned by the
// wheel, set to its default by a double-click; a click on the value opens
// it for typing (Enter takes it, Escape or a click elsewhere leaves it).
#pragma once

#include <string>

#include "dpf/control_widget.h"

namespace orvo::dpf::ui {

class Knob : public ControlWidget {
 public:
  using ControlWidget::ControlWidget;

  // Leaves typing without taking what was typed.
  void CancelEntry();
  bool typing() const { return typing_; }

 protected:
  void onNanoDisplay() override;
  bool onMouse(const MouseEvent& ev) override;
  bool onMotion(const MotionEvent& ev) override;
  bool onScroll(const ScrollEvent& ev) override;
  bool onKeyboard(const KeyboardEvent& ev) override;
  bool onCharacterInput(const CharacterInputEvent& ev) override;

 private:
  // The dial's centre and radius, and the value's box, in pixels.
  float DialX() const;
  float DialY() const;
  float DialRadius() const;
  Box ValueBox() const;
  bool InValueBox(double x, double y) const;

  // A step of the value a drag or the wheel makes: a decade of about a
  // hundredth of the range, a tenth of that with Shift.
  double Step(bool fine) const;
  // `v` on a step, in range, handed to the listener if it moved.
  void Propose(double v, bool fine);
  void Commit(double v);  // a whole gesture of one value
  void TakeEntry();

  bool hover_ = false;
  bool dragging_ = false;
  bool dragMoved_ = false;
  double dragY_ = 0;
  double dragValue_ = 0;  // unstepped, so small moves add up
  uint lastPressTime_ = 0;
  double lastPressX_ = -1e9, lastPressY_ = -1e9;

  bool typing_ = false;
  bool entryBad_ = false;
  std::string entry_;
};

}  // namespace orvo::dpf::ui

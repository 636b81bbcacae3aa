/*
 * Turns mouse, wheel and key input into edits of one control and draws the result. A drag keeps
 * its own unstepped position from 0 to 1: a motion moves it, FromPosition makes it a value, and
 * Propose rounds that and tells the listener if it changed. A double-click and a typed entry go
 * through Commit, which does no rounding. A ControlBegan needs its ControlEnded: a drag sends them
 * on press and release, the other edits within one call.
 */
#include "dpf/knob.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace orvo::dpf::ui {
namespace {

// The dial turns through 270 degrees, from lower left to lower right.
constexpr float kStartAngle = 0.75f * std::numbers::pi_v<float>;
constexpr float kSweep = 1.5f * std::numbers::pi_v<float>;
// Pixels of drag (in base units) for the whole travel; Shift makes it ten
// times as long.
constexpr double kTravel = 250;
constexpr double kFine = 0.1;
// Two presses this close in time (ms) and place (base units) are a
// double-click.
constexpr uint kDoubleClickMs = 400;
constexpr double kDoubleClickDistance = 4;

constexpr float kNameHeight = kKnobNameHeight;
constexpr float kValueHeight = kKnobValueHeight;

// A ratio turns on a logarithmic scale, where most of its use is; the
// rest on a straight one.
bool Logarithmic(const kit::ControlDescriptor& c) { return std::string_view(c.unit) == ":1"; }

// On a ratio from 1 to 16, the value 4 sits at log 4 / log 16 = 0.5 of the travel; the logarithm
// needs a minimum above zero.
double Position(const kit::ControlDescriptor& c, double v) {
  const double p = Logarithmic(c) ? std::log(v / c.minimum) / std::log(c.maximum / c.minimum)
                                  : (v - c.minimum) / (c.maximum - c.minimum);
  return std::clamp(p, 0.0, 1.0);
}

// The inverse of Position: on the same ratio from 1 to 16, 0.5 gives 1 * 16^0.5 = 4.
double FromPosition(const kit::ControlDescriptor& c, double p) {
  p = std::clamp(p, 0.0, 1.0);
  return Logarithmic(c) ? c.minimum * std::pow(c.maximum / c.minimum, p)
                        : c.minimum + p * (c.maximum - c.minimum);
}

}  // namespace

float Knob::DialX() const { return getWidth() / 2.0f; }
float Knob::DialY() const {
  const float top = kNameHeight * scale();
  const float bottom = getHeight() - kValueHeight * scale();
  return (top + bottom) / 2;
}
float Knob::DialRadius() const {
  const float room = getHeight() - (kNameHeight + kValueHeight) * scale();
  return std::min(static_cast<float>(getWidth()), room) / 2 - 4 * scale();
}
Box Knob::ValueBox() const {
  const float w = std::min(static_cast<float>(getWidth()), 96 * scale());
  const float h = (kValueHeight - 4) * scale();
  return {(getWidth() - w) / 2, getHeight() - h - 1 * scale(), w, h};
}
bool Knob::InValueBox(double x, double y) const {
  const Box b = ValueBox();
  return x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
}

double Knob::Step(bool fine) const {
  const double range = control().maximum - control().minimum;
  // A range of 40 gives 0.4, whose logarithm of about -0.4 floors to -1, so the step is 0.1, or
  // 0.01 when fine.
  const double step = std::pow(10.0, std::floor(std::log10(range / 100)));
  return fine ? step * kFine : step;
}

void Knob::Propose(double v, bool fine) {
  const kit::ControlDescriptor& c = control();
  const double step = Step(fine);
  // Steps count from zero, not from the minimum. Clamping comes after rounding, so an end of the
  // range that lies off the steps can still be reached.
  v = std::clamp(std::round(v / step) * step, c.minimum, c.maximum);
  if (v == value()) return;
  SetValue(v);
  listener().ControlChanged(index(), v);
}

// Neither rounds nor clamps, so a typed value keeps digits finer than a step.
void Knob::Commit(double v) {
  listener().ControlBegan(index());
  SetValue(v);
  listener().ControlChanged(index(), v);
  listener().ControlEnded(index());
}

void Knob::CancelEntry() {
  if (!typing_) return;
  typing_ = false;
  repaint();
}

void Knob::TakeEntry() {
  const kit::ParsedValue parsed = kit::ParseControlValue(control(), entry_);
  if (!parsed.value) {
    entryBad_ = true;  // stays open to be put right
    repaint();
    return;
  }
  typing_ = false;
  Commit(*parsed.value);
  // Commit repaints only when the value changed; this one clears the typing cursor also when the
  // same value was typed again.
  repaint();
}

bool Knob::onMouse(const MouseEvent& ev) {
  if (ev.button != 1) return false;
  if (!ev.press) {
    // The release counts wherever the pointer is, or a drag that left the knob would not end.
    if (!dragging_) return false;
    dragging_ = false;
    // A press that turned the knob is no click of a double-click.
    if (dragMoved_) lastPressTime_ = 0;
    listener().ControlEnded(index());
    repaint();
    return true;
  }
  if (!contains(ev.pos)) return false;
  const double x = ev.pos.getX(), y = ev.pos.getY();
  if (InValueBox(x, y)) {
    if (!typing_) {
      typing_ = true;
      entryBad_ = false;
      entry_ = kit::FormatControlValue(control(), value());
      repaint();
    }
    return true;
  }
  CancelEntry();
  const bool doubleClick = ev.time - lastPressTime_ < kDoubleClickMs &&
                           std::hypot(x - lastPressX_, y - lastPressY_) < kDoubleClickDistance * scale();
  lastPressTime_ = ev.time;
  lastPressX_ = x;
  lastPressY_ = y;
  if (doubleClick) {
    // Forgets this press, so that a quick third one starts a drag instead of another reset.
    lastPressTime_ = 0;
    Commit(control().Default());
    return true;
  }
  dragging_ = true;
  dragMoved_ = false;
  dragY_ = y;
  dragValue_ = Position(control(), value());
  listener().ControlBegan(index());
  repaint();
  return true;
}

bool Knob::onMotion(const MotionEvent& ev) {
  if (dragging_) {
    const bool fine = (ev.mod & DGL_NAMESPACE::kModifierShift) != 0;
    const double y = ev.pos.getY();
    dragMoved_ |= y != dragY_;
    // Pixel y grows downwards, so a move up is positive. At scale 1, 25 pixels up add 25 / 250 =
    // 0.1 of the travel, or 0.01 with Shift.
    dragValue_ += (dragY_ - y) / (kTravel * scale()) * (fine ? kFine : 1.0);
    dragValue_ = std::clamp(dragValue_, 0.0, 1.0);
    // Measuring from the last motion lets Shift change in mid-drag without rescaling the part
    // already travelled.
    dragY_ = y;
    Propose(FromPosition(control(), dragValue_), fine);
    return true;
  }
  const bool inside = contains(ev.pos);
  if (inside != hover_) {
    hover_ = inside;
    repaint();
  }
  return false;
}

bool Knob::onScroll(const ScrollEvent& ev) {
  if (!contains(ev.pos) || ev.delta.getY() == 0) return false;
  const bool fine = (ev.mod & DGL_NAMESPACE::kModifierShift) != 0;
  const double step = Step(fine) * (ev.delta.getY() > 0 ? 1 : -1);
  listener().ControlBegan(index());
  Propose(value() + step, fine);
  listener().ControlEnded(index());
  return true;
}

bool Knob::onKeyboard(const KeyboardEvent& ev) {
  if (!typing_) return false;
  // A release is taken but does nothing, so one keystroke acts once.
  if (!ev.press) return true;
  switch (ev.key) {
    case '\r':
    case '\n':
      TakeEntry();
      break;
    case DGL_NAMESPACE::kKeyEscape:
      CancelEntry();
      break;
    case DGL_NAMESPACE::kKeyBackspace:
      if (!entry_.empty()) entry_.pop_back();
      entryBad_ = false;
      repaint();
      break;
    default:
      break;
  }
  return true;
}

bool Knob::onCharacterInput(const CharacterInputEvent& ev) {
  if (!typing_) return false;
  // Printable ASCII is all a value is written in.
  if (ev.character > 0x20 && ev.character < 0x7F && entry_.size() < 24) {
    entry_ += static_cast<char>(ev.character);
    entryBad_ = false;
    repaint();
  }
  return true;
}

void Knob::onNanoDisplay() {
  const kit::ControlDescriptor& c = control();
  const float s = scale();
  const float w = getWidth();
  // Place rounds the size to whole pixels, so a large knob may come out a fraction too narrow; the
  // one pixel of slack still counts it as large.
  const bool large = getWidth() >= kLargeKnob * s - 1;

  // The name.
  FontSize(large ? 15 : 12.5f);
  textAlign(ALIGN_CENTER | ALIGN_TOP);
  fillColor(Rgb(colour::kText));
  text(w / 2, 2 * s, c.name, nullptr);

  // The track, and the value's arc from the minimum, or from zero where
  // the range has one inside it.
  const float cx = DialX(), cy = DialY(), r = DialRadius();
  const float arcWidth = (large ? 5 : 4) * s;
  // A stroke is centred on its path, so half its width comes off to keep the outer edge at r.
  const float arcRadius = r - arcWidth / 2;
  beginPath();
  arc(cx, cy, arcRadius, kStartAngle, kStartAngle + kSweep, CW);
  strokeWidth(arcWidth);
  lineCap(ROUND);
  strokeColor(Rgb(colour::kTrack));
  stroke();

  const double origin = c.minimum < 0 && c.maximum > 0 ? 0.0 : c.minimum;
  const float a0 = kStartAngle + kSweep * static_cast<float>(Position(c, origin));
  const float a1 = kStartAngle + kSweep * static_cast<float>(Position(c, value()));
  if (a1 != a0) {
    beginPath();
    // Below the origin a1 is the smaller angle, so the ends are sorted; unsorted, a clockwise arc
    // would run the long way round.
    arc(cx, cy, arcRadius, std::min(a0, a1), std::max(a0, a1), CW);
    strokeColor(Rgb(accent()));
    stroke();
  }

  // The body and its pointer.
  const float body = r - arcWidth - 5 * s;
  beginPath();
  circle(cx, cy, body);
  fillPaint(linearGradient(cx, cy - body, cx, cy + body, Rgb(colour::kKnobBody), Rgb(colour::kPanelEdge)));
  fill();
  strokeWidth(1 * s);
  strokeColor(Rgb(colour::kPanelEdge));
  stroke();
  beginPath();
  // Angles grow clockwise from the right, as y points down: the minimum's 135 degrees points to
  // the lower left, the middle's 270 straight up.
  moveTo(cx + std::cos(a1) * body * 0.3f, cy + std::sin(a1) * body * 0.3f);
  lineTo(cx + std::cos(a1) * body * 0.85f, cy + std::sin(a1) * body * 0.85f);
  strokeWidth((large ? 3.5f : 2.5f) * s);
  strokeColor(Rgb(colour::kText));
  stroke();

  // The value, or what is being typed.
  const Box b = ValueBox();
  beginPath();
  roundedRect(b.x, b.y, b.w, b.h, 3 * s);
  fillColor(Rgb(colour::kValueBox));
  fill();
  if (typing_ || dragging_ || hover_) {
    strokeWidth(1 * s);
    // Red for a bad entry wins over the accent of typing or dragging, and that over the grey of
    // hovering.
    strokeColor(Rgb(typing_ && entryBad_ ? colour::kError : typing_ || dragging_ ? accent() : colour::kDimText));
    stroke();
  }
  FontSize(12);
  textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
  const std::string shown = typing_ ? entry_ + "|" : ValueText(c, value());
  fillColor(Rgb(typing_ || dragging_ || hover_ ? colour::kText : colour::kDimText));
  text(b.x + b.w / 2, b.y + b.h / 2, shown.c_str(), nullptr);
}

}  // namespace orvo::dpf::ui

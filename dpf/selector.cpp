/*
 * Draws a control as a row of equal segments and turns a click into a new value. Drawing and hit
 * testing both take their geometry from Row() and Segments(), so what is lit matches what is
 * clicked. A press goes through SegmentAt() to a value, is stored with SetValue() and reported to
 * the listener; painting reads the value back through Chosen().
 */
#include "dpf/selector.h"

#include <algorithm>
#include <cmath>

namespace orvo::dpf::ui {
namespace {
constexpr float kNameHeight = 20;  // base units, above a choice's segments
}  // namespace

// The label's pointer is kept, not its text, so the string must outlive the widget.
Selector::Selector(DGL_NAMESPACE::NanoTopLevelWidget* parent, uint32_t index, ControlListener& listener,
                   uint32_t accent, const char* label, bool litWhenOff)
    : ControlWidget(parent, index, listener, accent),
      label_(label != nullptr ? label : kit::ControlTable()[index].name),
      litWhenOff_(litWhenOff) {}

int Selector::Segments() const { return toggle() ? 1 : static_cast<int>(control().choices.size()); }

// The row is at most 30 units high, centred in the space left. At scale 1, a choice in a 56-unit
// box has 36 units under its name, so the row starts at 20 + 3 = 23.
Box Selector::Row() const {
  const float top = toggle() ? 0 : kNameHeight * scale();
  const float h = std::min(getHeight() - top, 30 * scale());
  return {0, top + (getHeight() - top - h) / 2, static_cast<float>(getWidth()), h};
}

int Selector::SegmentAt(double x, double y) const {
  const Box row = Row();
  if (x < row.x || x >= row.x + row.w || y < row.y || y >= row.y + row.h) return -1;
  // The cap keeps a quotient rounded up at the right edge from giving an index past the last
  // segment.
  return std::min(Segments() - 1, static_cast<int>((x - row.x) / (row.w / Segments())));
}

int Selector::Chosen() const {
  // With litWhenOff_, a value of 0 gives 0 (lit) and 1 gives -1 (no segment lit).
  if (toggle()) return (value() >= 0.5) != litWhenOff_ ? 0 : -1;
  return static_cast<int>(std::lround(value()));
}

bool Selector::onMouse(const MouseEvent& ev) {
  if (ev.button != 1 || !ev.press) return false;
  const int segment = SegmentAt(ev.pos.getX(), ev.pos.getY());
  if (segment < 0) return false;
  // A toggle flips its stored value whatever litWhenOff_ says; the inversion is only in the
  // drawing.
  const double v = toggle() ? (value() >= 0.5 ? 0.0 : 1.0) : static_cast<double>(segment);
  listener().ControlBegan(index());
  SetValue(v);
  listener().ControlChanged(index(), v);
  listener().ControlEnded(index());
  return true;
}

bool Selector::onMotion(const MotionEvent& ev) {
  const int segment = SegmentAt(ev.pos.getX(), ev.pos.getY());
  if (segment != hover_) {
    hover_ = segment;
    repaint();
  }
  // Left unconsumed so that other widgets also see the motion and can drop their hover.
  return false;
}

void Selector::onNanoDisplay() {
  const float s = scale();
  if (!toggle()) {
    FontSize(12.5f);
    textAlign(ALIGN_LEFT | ALIGN_TOP);
    fillColor(Rgb(colour::kText));
    text(2 * s, 2 * s, label_, nullptr);
  }
  const Box row = Row();
  const int n = Segments();
  const float segment = row.w / n;
  const float radius = 4 * s;

  beginPath();
  // The stroke straddles its path, so half a unit of inset keeps it inside the row.
  roundedRect(row.x + 0.5f * s, row.y + 0.5f * s, row.w - s, row.h - s, radius);
  fillColor(Rgb(colour::kValueBox));
  fill();
  strokeWidth(1 * s);
  strokeColor(Rgb(colour::kPanelEdge));
  stroke();

  const int chosen = Chosen();
  FontSize(toggle() ? 12.5f : 12);
  textAlign(ALIGN_CENTER | ALIGN_MIDDLE);
  for (int i = 0; i < n; ++i) {
    const float x = row.x + i * segment;
    if (i == chosen) {
      beginPath();
      roundedRect(x + 2 * s, row.y + 2 * s, segment - 4 * s, row.h - 4 * s, radius - 1 * s);
      fillColor(Rgb(accent(), 0.85f));
      fill();
    } else if (i == hover_) {
      beginPath();
      roundedRect(x + 2 * s, row.y + 2 * s, segment - 4 * s, row.h - 4 * s, radius - 1 * s);
      fillColor(Rgb(colour::kTrack));
      fill();
    }
    if (i > 0) {
      beginPath();
      moveTo(x, row.y + 6 * s);
      lineTo(x, row.y + row.h - 6 * s);
      strokeColor(Rgb(colour::kPanelEdge));
      stroke();
    }
    const char* words = toggle() ? label_ : control().choices[i].label;
    fillColor(Rgb(i == chosen ? colour::kBackground : colour::kText));
    text(x + segment / 2, row.y + row.h / 2, words, nullptr);
  }
}

}  // namespace orvo::dpf::ui

/*
 * Turns a control's value into text and keeps the state that the drawn widgets share. New values
 * and places come in through SetValue and Place; neither tells the listener, so showing what the
 * host holds does not come back as an edit.
 */
#include "dpf/control_widget.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orvo::dpf::ui {

double AsTyped(float value) {
  char text[32];
  // to_chars writes no terminating zero, so the buffer's last byte is kept back for it.
  const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
  *end = 0;
  return std::strtod(text, nullptr);
}

std::string ValueText(const kit::ControlDescriptor& control, double value) {
  switch (control.kind) {
    case kit::ControlKind::kChoice: {
      const long i = std::lround(value);
      if (i >= 0 && i < static_cast<long>(control.choices.size())) return control.choices[i].label;
      return kit::FormatControlValue(control, value);
    }
    case kit::ControlKind::kToggle:
      return value >= 0.5 ? "on" : "off";
    case kit::ControlKind::kNumber:
      break;
  }
  const std::string text = kit::FormatControlValue(control, value);
  // The off word has to be caught before the unit is added, or it would read as an amount.
  if (control.offWord != nullptr && text == control.offWord) return text;
  const std::string_view unit = control.unit;
  if (unit.empty()) return text;
  // A ratio, a share and a factor read as one word: "4:1", "40%", "0.5×".
  if (unit == ":1" || unit == "%" || unit == "×") return text + std::string(unit);
  return text + " " + std::string(unit);
}

// index_ is declared before value_, so control() already finds its row when the default is read.
ControlWidget::ControlWidget(DGL_NAMESPACE::NanoTopLevelWidget* parent, uint32_t index,
                             ControlListener& listener, uint32_t accent)
    : NanoSubWidget(parent), index_(index), listener_(listener), accent_(accent), value_(control().Default()) {}

void ControlWidget::SetValue(double value) {
  if (value == value_) return;
  value_ = value;
  repaint();
}

void ControlWidget::Place(const Box& box, float scale) {
  scale_ = scale;
  setAbsolutePos(static_cast<int>(std::lround(box.x * scale)), static_cast<int>(std::lround(box.y * scale)));
  setSize(static_cast<uint>(std::lround(box.w * scale)), static_cast<uint>(std::lround(box.h * scale)));
}

}  // namespace orvo::dpf::ui

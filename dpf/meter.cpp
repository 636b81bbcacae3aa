#include "dpf/meter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvo::dpf::ui {
namespace {

constexpr double kSmoothing = 0.025;  // seconds, the reduction's
constexpr double kLevelFloor = -60;   // dBFS at the track's bottom
constexpr double kLevelTop = 6;

// Around the track, in base units: the scale on the left, the name above
// and the reading below.
constexpr float kLeft = 18, kAbove = 22, kBelow = 26, kRight = 2;

constexpr uint32_t kLevelColour = 0x6CC46F;
constexpr uint32_t kLevelHot = 0xE8C547;    // above -6 dBFS
constexpr uint32_t kLevelOver = 0xE0504A;   // above 0 dBFS

}  // namespace

Meter::Meter(DGL_NAMESPACE::NanoTopLevelWidget* parent, Kind kind, const char* name, double maximum)
    : NanoSubWidget(parent), kind_(kind), name_(name), maximum_(maximum) {
  target_ = shown_ = kind == Kind::kReduction ? 0.0 : -120.0;
}

void Meter::Place(const Box& track, float scale) {
  scale_ = scale;
  setAbsolutePos(static_cast<int>(std::lround((track.x - kLeft) * scale)),
                 static_cast<int>(std::lround((track.y - kAbove) * scale)));
  setSize(static_cast<uint>(std::lround((track.w + kLeft + kRight) * scale)),
          static_cast<uint>(std::lround((track.h + kAbove + kBelow) * scale)));
}

double Meter::Share(double value) const {
  if (kind_ == Kind::kReduction) return std::sqrt(std::clamp(value, 0.0, maximum_) / maximum_);
  return (std::clamp(value, kLevelFloor, kLevelTop) - kLevelFloor) / (kLevelTop - kLevelFloor);
}

void Meter::Advance(double seconds) {
  const double before = shown_;
  if (kind_ == Kind::kReduction) {
    shown_ += (target_ - shown_) * (1 - std::exp(-seconds / kSmoothing));
    if (std::fabs(target_ - shown_) < 1e-4) shown_ = target_;
  } else {
    shown_ = target_;
  }
  // A repaint only for a move that shows.
  if (std::fabs(Share(shown_) - Share(before)) * getHeight() > 0.05 || (shown_ == target_ && before != target_)) {
    repaint();
  }
}

// A mark of the scale at height `y`, beside the track's left edge `x`.
void Meter::Tick(float x, float y, float scale) {
  beginPath();
  moveTo(x - 3 * scale, y);
  lineTo(x, y);
  strokeWidth(1 * scale);
  strokeColor(Rgb(colour::kDimText));
  stroke();
}

void Meter::onNanoDisplay() {
  const float s = scale_;
  const float x = kLeft * s, y = kAbove * s;
  const float w = getWidth() - (kLeft + kRight) * s;
  const float h = getHeight() - (kAbove + kBelow) * s;

  fontFace(NANOVG_DEJAVU_SANS_TTF);
  fontSize(11 * s);
  textAlign(ALIGN_CENTER | ALIGN_BOTTOM);
  fillColor(Rgb(colour::kText));
  text(x + w / 2, y - 6 * s, name_, nullptr);

  beginPath();
  rect(x, y, w, h);
  fillColor(Rgb(colour::kValueBox));
  fill();

  const float bar = static_cast<float>(Share(shown_)) * h;
  if (kind_ == Kind::kReduction) {
    if (bar > 0) {
      beginPath();
      rect(x, y, w, bar);
      fillColor(Rgb(kReductionColour));
      fill();
    }
    // The scale, in dB of reduction.
    fontSize(9 * s);
    textAlign(ALIGN_RIGHT | ALIGN_MIDDLE);
    for (double db : {0.0, 3.0, 6.0, 10.0, 20.0, maximum_}) {
      const float ty = y + static_cast<float>(Share(db)) * h;
      Tick(x, ty, s);
      char label[16];
      std::snprintf(label, sizeof label, "%g", db);
      fillColor(Rgb(colour::kDimText));
      text(x - 4 * s, ty, label, nullptr);
    }
  } else if (bar > 0) {
    // Green, then yellow above -6 dBFS, red above 0: drawn as one bar cut
    // into its bands.
    const float hot = static_cast<float>(Share(-6)) * h;
    const float over = static_cast<float>(Share(0)) * h;
    const struct {
      float from, to;
      uint32_t rgb;
    } bands[] = {{0, hot, kLevelColour}, {hot, over, kLevelHot}, {over, h, kLevelOver}};
    for (const auto& b : bands) {
      const float top = std::min(bar, b.to);
      if (top <= b.from) continue;
      beginPath();
      rect(x, y + h - top, w, top - b.from);
      fillColor(Rgb(b.rgb));
      fill();
    }
  }
  if (kind_ == Kind::kLevel) {
    // 0 dBFS marked across the track.
    Tick(x, y + h - static_cast<float>(Share(0)) * h, s);
  }

  char reading[16];
  if (kind_ == Kind::kLevel && shown_ <= -120) {
    std::snprintf(reading, sizeof reading, "-\xE2\x88\x9E");  // minus infinity
  } else {
    std::snprintf(reading, sizeof reading, "%.1f", shown_);
  }
  fontSize(10 * s);
  textAlign(ALIGN_CENTER | ALIGN_TOP);
  fillColor(Rgb(kind_ == Kind::kReduction ? kReductionColour : colour::kText));
  text(x + w / 2, y + h + 6 * s, reading, nullptr);
}

}  // namespace orvo::dpf::ui

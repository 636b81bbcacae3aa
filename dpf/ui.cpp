// The plug-in's face: every control of the kit's table as a knob or a
// selector where dpf/ui_layout.h puts it, the three meters, and the host's
// bypass. It talks to the plug-in through DPF's parameters alone: a user's
// edit is editParameter/setParameterValue, and the host's values and the
// meters (output parameters the plug-in's run() writes) come back through
// parameterChanged. It keeps nothing of the audio thread's, so it can open
// and close at any time, in any number of instances.
//
// It draws in base units (the layout's), one unit width / kWidth pixels,
// so it is sharp at any size; the host's scale factor sets the size it
// opens at.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "DistrhoUI.hpp"
#include "dpf/knob.h"
#include "dpf/meter.h"
#include "dpf/parameters.h"
#include "dpf/selector.h"
#include "dpf/ui_layout.h"

START_NAMESPACE_DISTRHO

namespace {

namespace kit = orvo::kit;
namespace lv2 = orvo::lv2;
namespace ui = orvo::dpf::ui;
using orvo::dpf::ControlFromParameter;
using orvo::dpf::kMeterBase;

// The main controls and the detector's blend are in the main accent; the
// colouration group in its own.
bool IsMain(std::string_view symbol) {
  return symbol == "peak_reduction" || symbol == "ratio" || symbol == "output_gain" || symbol == "detector" ||
         symbol == "blend_amount";
}

class OrvoUI : public UI, public ui::ControlListener {
 public:
  OrvoUI() : UI(ui::kWidth, ui::kHeight) {
    loadSharedResources();
    const auto table = kit::ControlTable();
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      const kit::ControlDescriptor& c = table[i];
      const uint32_t accent = IsMain(c.symbol) ? ui::colour::kMain : ui::colour::kColouration;
      if (i == orvo::dpf::BypassIndex()) {
        controls_.push_back(std::make_unique<ui::Selector>(this, i, *this, ui::colour::kError, "Bypass", true));
      } else if (c.kind == kit::ControlKind::kNumber) {
        auto knob = std::make_unique<ui::Knob>(this, i, *this, accent);
        knobs_.push_back(knob.get());
        controls_.push_back(std::move(knob));
      } else {
        controls_.push_back(std::make_unique<ui::Selector>(this, i, *this, accent));
      }
    }
    meters_[lv2::kGainReduction] = std::make_unique<ui::Meter>(
        this, ui::Meter::Kind::kReduction, "GR", lv2::kMeters[lv2::kGainReduction].maximum);
    meters_[lv2::kInputPeak] = std::make_unique<ui::Meter>(this, ui::Meter::Kind::kLevel, "IN",
                                                           lv2::kMeters[lv2::kInputPeak].maximum);
    meters_[lv2::kOutputPeak] = std::make_unique<ui::Meter>(this, ui::Meter::Kind::kLevel, "OUT",
                                                            lv2::kMeters[lv2::kOutputPeak].maximum);
    FitScale(getScaleFactor());
    Layout();
    RedrawForAWhile();
    lastIdle_ = std::chrono::steady_clock::now();
  }

 protected:
  // ---- From the host.
  void parameterChanged(uint32_t index, float value) override {
    if (index < kMeterBase) {
      controls_[index]->SetValue(ControlFromParameter(index, ui::AsTyped(value)));
    } else if (index - kMeterBase < lv2::kMeterCount) {
      meters_[index - kMeterBase]->SetTarget(value);
    }
  }
  // The LV2 plug-in's face (lv2/ui) has neither: its presets are the host's
  // and its state the ports.
#if DISTRHO_PLUGIN_WANT_PROGRAMS
  // A program's values arrive as parameterChanged, one by one.
  void programLoaded(uint32_t) override {}
#endif
#if DISTRHO_PLUGIN_WANT_STATE
  // The plug-in's state is its parameters; there is no other.
  void stateChanged(const char*, const char*) override {}
#endif

  void uiIdle() override {
    const auto now = std::chrono::steady_clock::now();
    if (now < redrawUntil_) repaint();
    double seconds = std::chrono::duration<double>(now - lastIdle_).count();
    lastIdle_ = now;
    if (!(seconds >= 0)) seconds = 0;
    if (seconds > 0.25) seconds = 0.25;  // after a stall, no leap
    for (auto& m : meters_) m->Advance(seconds);
  }

  void uiScaleFactorChanged(double scaleFactor) override { FitScale(scaleFactor); }

  // ---- To the host.
  void ControlBegan(uint32_t index) override { editParameter(index, true); }
  void ControlChanged(uint32_t index, double value) override {
    setParameterValue(index, static_cast<float>(ControlFromParameter(index, value)));
  }
  void ControlEnded(uint32_t index) override { editParameter(index, false); }

  // ---- The window.
  void onResize(const ResizeEvent& ev) override {
    UI::onResize(ev);
    Layout();
    RedrawForAWhile();
  }

  bool onMouse(const MouseEvent& ev) override {
    // A press anywhere but on the value being typed leaves the typing.
    if (ev.press) {
      for (ui::Knob* k : knobs_) {
        if (k->typing() && !k->getAbsoluteArea().contains(ev.pos.getX(), ev.pos.getY())) k->CancelEntry();
      }
    }
    return UI::onMouse(ev);
  }

  void onNanoDisplay() override {
    const float s = Scale();
    beginPath();
    rect(0, 0, getWidth(), getHeight());
    fillColor(ui::Rgb(ui::colour::kBackground));
    fill();

    fontFace(NANOVG_DEJAVU_SANS_TTF);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    fontSize(24 * s);
    fillColor(ui::Rgb(ui::colour::kText));
    const float after = text(18 * s, 27 * s, "ORVO", nullptr);
    fontSize(13 * s);
    fillColor(ui::Rgb(ui::colour::kDimText));
    text(after + 12 * s, 28 * s,
         ORVO_DPF_CHANNELS == 1 ? "optical compressor \xC2\xB7 mono" : "optical compressor \xC2\xB7 linked stereo",
         nullptr);

    Panel(ui::kMainPanel, "COMPRESSION", ui::colour::kMain);
    Panel(ui::kColourPanel, "COLOUR", ui::colour::kColouration);
    Panel(ui::kMeterPanel, nullptr, 0);
  }

 private:
  float Scale() const {
    return std::min(static_cast<float>(getWidth()) / ui::kWidth, static_cast<float>(getHeight()) / ui::kHeight);
  }

  // The smallest size, and the size to open at, for the host's scale.
  void FitScale(double scaleFactor) {
    if (!(scaleFactor > 0)) scaleFactor = 1;
    setGeometryConstraints(static_cast<uint>(ui::kWidth * ui::kMinimumShare * scaleFactor),
                           static_cast<uint>(ui::kHeight * ui::kMinimumShare * scaleFactor), true, false, false);
    setSize(static_cast<uint>(ui::kWidth * scaleFactor + 0.5), static_cast<uint>(ui::kHeight * scaleFactor + 0.5));
  }

  // A frame drawn while the window system was still giving the window its
  // new size (the one it opens at for the host's scale, or the host's) can
  // be of the old size, and nothing else may draw again for a long time:
  // for a moment after a resize every idle draws it all.
  void RedrawForAWhile() { redrawUntil_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(300); }

  void Layout() {
    const float s = Scale();
    const auto table = kit::ControlTable();
    for (uint32_t i = 0; i < kit::kControlCount; ++i) {
      controls_[i]->Place(ui::FindPlacement(table[i].symbol)->box, s);
    }
    meters_[lv2::kInputPeak]->Place(ui::kInputMeter, s);
    meters_[lv2::kGainReduction]->Place(ui::kReductionMeter, s);
    meters_[lv2::kOutputPeak]->Place(ui::kOutputMeter, s);
    repaint();
  }

  void Panel(const ui::Box& b, const char* heading, uint32_t accent) {
    const float s = Scale();
    beginPath();
    roundedRect(b.x * s, b.y * s, b.w * s, b.h * s, 6 * s);
    fillColor(ui::Rgb(ui::colour::kPanel));
    fill();
    strokeWidth(1 * s);
    strokeColor(ui::Rgb(ui::colour::kPanelEdge));
    stroke();
    if (heading == nullptr) return;
    fontSize(10.5f * s);
    textAlign(ALIGN_LEFT | ALIGN_TOP);
    fillColor(ui::Rgb(accent));
    text((b.x + 12) * s, (b.y + 6) * s, heading, nullptr);
  }

  std::vector<std::unique_ptr<ui::ControlWidget>> controls_;  // by control index
  std::vector<ui::Knob*> knobs_;
  std::unique_ptr<ui::Meter> meters_[lv2::kMeterCount];
  std::chrono::steady_clock::time_point lastIdle_;
  std::chrono::steady_clock::time_point redrawUntil_;

  DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(OrvoUI)
};

}  // namespace

UI* createUI() { return new OrvoUI(); }

END_NAMESPACE_DISTRHO

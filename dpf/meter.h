// A vertical meter over a track: the gain reduction, drawn down from the
// top, or a peak level, drawn up from the bottom; its name above and its
// reading below. The reduction follows the core's own reading (which has
// the cell's timing) through a smoothing of 25 ms and nothing else, so a
// slow release is seen as slow; a level is drawn as the plug-in reports it,
// a peak already held and falling (kit::CoreMeters), so that a peak between
// two of the UI's frames is seen and there is one fall, the plug-in's.
//
// Where the bar ends, as a share t of the track's height:
//   reduction R dB of a meter reading 0 to M:  t = sqrt(R / M), from the top
//   level L dBFS:  t = (L + 60) / 66, from the bottom (-60 to +6 dBFS)
// The square root gives the first few decibels, where an optical cell
// mostly works, room to be read.
#pragma once

#include "dpf/control_widget.h"

namespace orvo::dpf::ui {

class Meter : public DGL_NAMESPACE::NanoSubWidget {
 public:
  enum class Kind { kReduction, kLevel };
  Meter(DGL_NAMESPACE::NanoTopLevelWidget* parent, Kind kind, const char* name, double maximum);

  // The track at `track` (base units), one unit `scale` pixels; the name
  // and reading are placed around it.
  void Place(const Box& track, float scale);

  // What the plug-in reports now.
  void SetTarget(double value) { target_ = value; }
  // Moves the reduction's bar on by `seconds` towards the target, a level's
  // to it; repaints if it moved.
  void Advance(double seconds);

  // The share of the track the bar covers for `value`.
  double Share(double value) const;

 protected:
  void onNanoDisplay() override;

 private:
  void Tick(float x, float y, float scale);
  Kind kind_;
  const char* name_;
  double maximum_;  // the reduction's top, or the level's
  double target_;
  double shown_;
  float scale_ = 1;
};

}  // namespace orvo::dpf::ui

// The face as a test sees it, on any platform: a picture of what a window
// shows, and the checks both formats' UI tests make of it (drawn at all, how
// much two pictures differ, where the reduction bar ends against where its
// reading puts it). How the picture is read is the platform's: from X11 in
// tests/dpf/ui_picture.h, from the UI's OpenGL drawable under wine in
// tests/dpf/win32_gui_host.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dpf/ui_layout.h"
#include "lv2/ports.h"

namespace orvo::test {

namespace ui = orvo::dpf::ui;

// What a window shows, 0xRRGGBB a pixel, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// How many of the picture's pixels differ from another's.
inline int Differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height;
  int n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

// Not blank: many colours, none covering nearly all of it; and drawn to
// the window's size, the ground in every corner.
inline void ExpectDrawn(const Picture& p) {
  for (int x : {1, p.width - 2}) {
    for (int y : {1, p.height - 2}) {
      EXPECT_EQ(p.At(x, y), ui::kBackgroundColour) << "at " << x << ", " << y;
    }
  }
  // Sorted, each colour is a run: as many runs as colours, the longest the
  // commonest colour's count.
  std::vector<uint32_t> sorted = p.pixels;
  std::sort(sorted.begin(), sorted.end());
  std::size_t colours = 0, most = 0;
  for (std::size_t i = 0, j; i < sorted.size(); i = j) {
    for (j = i + 1; j < sorted.size() && sorted[j] == sorted[i]; ++j) {
    }
    ++colours;
    most = std::max(most, j - i);
  }
  EXPECT_GT(colours, 50u) << "a face of few colours: blank, or not drawn";
  EXPECT_LT(most, p.pixels.size() * 9 / 10);
}

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

// Where the reduction bar ends below the track's top, in pixels, read down
// the track's middle at `scale` pixels a unit; -1 if there is no bar.
inline double ReductionBarEnd(const Picture& p, double scale = 1) {
  const ui::Box& t = ui::kReductionMeter;
  const int x = static_cast<int>(t.CentreX() * scale);
  const int top = static_cast<int>(std::ceil(t.y * scale));
  const int bottom = static_cast<int>((t.y + t.h) * scale);
  int last = -1;
  for (int y = top; y < bottom; ++y) {
    if (Near(p.At(x, y), ui::kReductionColour, 24)) last = y;
  }
  return last < 0 ? -1 : last + 1 - t.y * scale;
}

// Where the bar should end for a reading: the square root of the reduction
// over the meter's range, down the track.
inline double ExpectedBarEnd(double reductionDb, double scale = 1) {
  const double range = lv2::kMeters[lv2::kGainReduction].maximum;
  return std::sqrt(std::clamp(reductionDb, 0.0, range) / range) * ui::kReductionMeter.h * scale;
}

}  // namespace orvo::test

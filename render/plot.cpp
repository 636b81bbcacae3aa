/*
 * Draws one PNG from a list of meter windows: two stacked panels over a shared time axis, each
 * with a grid, labels and stepped curves. WritePlot scans the windows for their extremes, picks
 * axis limits from them, and builds two Panels that convert seconds and decibels to pixels for
 * Frame and Trace. Drawing goes through one cairo context, so colour, font size and line width
 * carry over from call to call unless saved and restored. Later shapes cover earlier ones, hence
 * frames first, then curves, then the legend. The finished image goes through WritePng into an
 * AtomicFile, committed only once cairo reports success.
 */
#include "render/plot.h"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <unistd.h>

#include "kit/controls.h"
#include "render/atomic_file.h"

namespace orvo::render {
namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 720;
constexpr double kLeft = 80, kRight = 70, kTop = 56, kBottom = 62, kGap = 46;
constexpr double kFloorDb = -120.0;  // silence is drawn here rather than at -inf

struct Rgb {
  double r, g, b;
};
constexpr Rgb kInputColour{0.55, 0.62, 0.72};
constexpr Rgb kOutputColour{0.90, 0.45, 0.10};
constexpr Rgb kReductionColour{0.75, 0.10, 0.15};

// A peak of 0.5 gives about -6.02. Zero, negative and NaN peaks fail the comparison and give the
// floor, so log10 sees only positive input.
double Db(float peak) {
  return peak > 0.0f ? std::max(kFloorDb, 20.0 * std::log10(peak)) : kFloorDb;
}

// A tick step of 1, 2 or 5 times a power of ten giving about `wanted` ticks.
double TickStep(double span, int wanted) {
  const double raw = span / wanted;
  // The span must be above zero for the logarithm. The step is rounded up from the raw value: a
  // span of 66 with 6 wanted gives raw 11, decade 10, and 20 as the first step that is large
  // enough.
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * decade >= raw) return m * decade;
  }
  // Reached when raw lies between 5 and 10 decades: a span of 7 with 10 wanted gives raw 0.7 and a
  // step of 1.
  return 10.0 * decade;
}

std::string Label(double value, double step) {
  char text[32];
  // Just enough decimals to tell neighbouring ticks apart: a step of 0.2 needs one, 0.05 needs
  // two, 1 or more needs none. The zero test below turns negative zero into plain zero, which
  // would otherwise print with a minus sign.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step)));
  std::snprintf(text, sizeof text, "%.*f", decimals, value == 0.0 ? 0.0 : value);
  return text;
}

// Maps data to pixels linearly, so t1 must differ from t0 and bottom from top. Values may run
// either way: with top 0 and bottom -96, -48 falls halfway down, and with top 0 and bottom 6, so
// does 3.
struct Panel {
  double x, y, w, h;      // in pixels
  double t0, t1;          // seconds across
  double top, bottom;     // values at the top and bottom edges
  double X(double t) const { return x + (t - t0) / (t1 - t0) * w; }
  double Y(double v) const { return y + (v - top) / (bottom - top) * h; }
};

void SetColour(cairo_t* cr, Rgb c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// Alignment is a fraction of the inked box: 0 puts its left or top edge at the point, 0.5 its
// centre, 1 its right or bottom edge. The extents depend on the current font size, so set that
// before calling.
void Text(cairo_t* cr, const std::string& s, double x, double y, double alignX, double alignY) {
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  cairo_move_to(cr, x - e.x_bearing - alignX * e.width, y - e.y_bearing - alignY * e.height);
  cairo_show_text(cr, s.c_str());
}

void Frame(cairo_t* cr, const Panel& p, const std::string& yLabel, bool timeLabels) {
  cairo_set_font_size(cr, 12);
  // Grid and value ticks.
  const double vStep = TickStep(std::fabs(p.bottom - p.top), 6);
  // The level panel has its larger value at the top and the reduction panel at the bottom, so the
  // loop needs the limits sorted.
  const double lo = std::min(p.top, p.bottom), hi = std::max(p.top, p.bottom);
  // Starts at the first multiple of the step inside the range. The small slack keeps the last tick
  // when repeated addition lands a hair above the limit.
  for (double v = std::ceil(lo / vStep) * vStep; v <= hi + 1e-9; v += vStep) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    // The half pixel centres a one-pixel line on a pixel row; on a whole coordinate it would blur
    // across two.
    cairo_move_to(cr, p.x, std::round(p.Y(v)) + 0.5);
    cairo_line_to(cr, p.x + p.w, std::round(p.Y(v)) + 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    Text(cr, Label(v, vStep), p.x - 8, p.Y(v), 1.0, 0.5);
  }
  const double tStep = TickStep(p.t1 - p.t0, 10);
  for (double t = std::ceil(p.t0 / tStep) * tStep; t <= p.t1 + 1e-9; t += tStep) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, std::round(p.X(t)) + 0.5, p.y);
    cairo_line_to(cr, std::round(p.X(t)) + 0.5, p.y + p.h);
    cairo_stroke(cr);
    if (timeLabels) {
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      Text(cr, Label(t, tStep), p.X(t), p.y + p.h + 8, 0.5, 0.0);
    }
  }
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_rectangle(cr, p.x + 0.5, p.y + 0.5, p.w, p.h);
  cairo_stroke(cr);
  // The axis name, turned to run up the left side.
  cairo_save(cr);
  cairo_set_font_size(cr, 13);
  cairo_translate(cr, p.x - 58, p.y + p.h / 2);
  // acos(0) is a quarter turn in radians, and the minus sign turns it anticlockwise. The
  // translation comes first so that the text spins about its own centre.
  cairo_rotate(cr, -std::acos(0.0));
  Text(cr, yLabel, 0, 0, 0.5, 0.5);
  cairo_restore(cr);
}

template <typename F>
void Trace(cairo_t* cr, const Panel& p, const std::vector<MeterWindow>& windows, F value,
           Rgb colour, double width) {
  // Each window's value held across the window, as the meter saw it.
  cairo_save(cr);
  // Levels go down to -120 while the panel ends no lower than -96, so without the clip quiet
  // passages would be drawn over the panel below.
  cairo_rectangle(cr, p.x, p.y, p.w, p.h);
  cairo_clip(cr);
  SetColour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  bool first = true;
  for (const auto& w : windows) {
    const double y = p.Y(value(w));
    if (first) {
      cairo_move_to(cr, p.X(w.start), y);
      first = false;
    } else {
      // Draws the vertical jump from the previous value when this window starts where the last one
      // ended. With no windows the path stays empty and nothing is stroked.
      cairo_line_to(cr, p.X(w.start), y);
    }
    cairo_line_to(cr, p.X(w.end), y);
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The point given is the top right corner; the box extends left and down from it. The box height
// and the loop both count three rows and must change along with the entries.
void Legend(cairo_t* cr, double x, double y) {
  const struct {
    const char* name;
    Rgb colour;
  } entries[] = {{"input level", kInputColour},
                 {"output level", kOutputColour},
                 {"gain reduction", kReductionColour}};
  cairo_set_font_size(cr, 12);
  const double rowHeight = 18, boxWidth = 150;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.9);
  cairo_rectangle(cr, x - boxWidth, y, boxWidth, rowHeight * 3 + 10);
  // Keeps the rectangle as the current path so the stroke below can outline it.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  for (int i = 0; i < 3; ++i) {
    const double rowY = y + 5 + rowHeight * (i + 0.5);
    SetColour(cr, entries[i].colour);
    cairo_set_line_width(cr, 2.5);
    cairo_move_to(cr, x - boxWidth + 10, rowY);
    cairo_line_to(cr, x - boxWidth + 36, rowY);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    Text(cr, entries[i].name, x - boxWidth + 44, rowY, 0.0, 0.5);
  }
}

struct PngTarget {
  int fd;
  int error = 0;
};

// Called by cairo with successive pieces of the PNG. A write may take only part of a piece, so the
// loop advances until it is all gone, and an interrupted call is retried. The errno is kept in the
// target because cairo passes back only a general status.
cairo_status_t WritePng(void* closure, const unsigned char* data, unsigned int length) {
  auto* target = static_cast<PngTarget*>(closure);
  while (length > 0) {
    const ssize_t n = write(target->fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      target->error = errno;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

void WritePlot(const std::string& path, const std::vector<MeterWindow>& windows,
               const std::string& title) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()),
                                                             cairo_destroy);
  cairo_t* cr = context.get();
  // Cairo hands back an object in an error state rather than null, and a context made on a failed
  // surface inherits the error, so this one test covers both.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    throw std::runtime_error(path + ": cannot draw: " + cairo_status_to_string(cairo_status(cr)));
  }
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_line_width(cr, 1);

  // The last window is taken to end latest. The minimum keeps the time span above zero, which
  // Panel and TickStep divide by or take the logarithm of.
  const double duration = windows.empty() ? 1.0 : std::max(windows.back().end, 1e-3);

  // Levels: from a floor 6 dB under the quietest output worth showing up to
  // full scale, or above it if the output went over.
  double loudest = -6.0, quietest = 0.0;
  double deepest = 0.0;
  for (const auto& w : windows) {
    loudest = std::max({loudest, Db(w.inputPeak), Db(w.outputPeak)});
    deepest = std::max(deepest, kit::GainReductionDb(w.cellMin));
    // Silent windows are skipped, or their -120 would drag the axis to its lowest limit.
    if (w.outputPeak > 0.0f) quietest = std::min(quietest, Db(w.outputPeak));
    if (w.inputPeak > 0.0f) quietest = std::min(quietest, Db(w.inputPeak));
  }
  // Rounds up to a multiple of 6, never under 0: a loudest level of 2.3 gives 6.
  const double levelTop = std::max(0.0, std::ceil(loudest / 6.0) * 6.0);
  // Rounds down to a multiple of 12 and adds 12 more: a quietest level of -30 gives -36, then -48.
  const double levelBottom = std::clamp(std::floor(quietest / 12.0) * 12.0 - 12.0, -96.0, -24.0);
  const double reductionBottom = std::max(6.0, std::ceil(deepest / 3.0) * 3.0);

  const double plotWidth = kWidth - kLeft - kRight;
  const double area = kHeight - kTop - kBottom - kGap;
  // The two heights share 556 pixels as 62 and 38 percent, with the gap between them. Both panels
  // use the same left edge, width and duration so that times line up vertically.
  const Panel levels{kLeft, kTop, plotWidth, area * 0.62, 0.0, duration, levelTop, levelBottom};
  // Gain reduction grows downwards from 0, as on a meter.
  const Panel reduction{kLeft, kTop + area * 0.62 + kGap, plotWidth, area * 0.38,
                        0.0, duration, 0.0, reductionBottom};

  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_set_font_size(cr, 16);
  Text(cr, title, kWidth / 2.0, 18, 0.5, 0.0);

  Frame(cr, levels, "level (dBFS)", false);
  Frame(cr, reduction, "gain reduction (dB)", true);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  cairo_set_font_size(cr, 13);
  Text(cr, "time (s)", kLeft + plotWidth / 2, kHeight - 22, 0.5, 0.0);

  Trace(cr, levels, windows, [](const MeterWindow& w) { return Db(w.inputPeak); }, kInputColour,
        1.5);
  Trace(cr, levels, windows, [](const MeterWindow& w) { return Db(w.outputPeak); },
        kOutputColour, 1.5);
  Trace(cr, reduction, windows,
        [](const MeterWindow& w) { return kit::GainReductionDb(w.cellMin); }, kReductionColour,
        2.0);
  Legend(cr, kLeft + plotWidth - 8, kTop + 8);

  cairo_surface_flush(surface.get());
  AtomicFile file(path);
  PngTarget target{file.fd()};
  const cairo_status_t status =
      cairo_surface_write_to_png_stream(surface.get(), WritePng, &target);
  if (status != CAIRO_STATUS_SUCCESS) {
    // A failed write has its own errno, which says more than cairo's status; other failures, such
    // as running out of memory, have only the status.
    throw std::runtime_error(path + ": cannot write the plot: " +
                             (target.error != 0 ? std::strerror(target.error)
                                                : cairo_status_to_string(status)));
  }
  file.Commit();
}

}  // namespace orvo::render

/*
 * Synthesises a short stereo piece by adding notes into two double buffers, one per channel. The
 * main loop steps through eighth notes, takes each note's gain from the time it starts, and lets
 * the plucked and bass voices add their samples on top of what is there. Only when all notes are
 * in is the peak known, so scaling, conversion to float and interleaving come last.
 */
#include "render/demo_signal.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace orvo::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSeconds = 9.0;
constexpr double kLoudStart = 3.0;  // the loud passage, between quiet ones
constexpr double kLoudEnd = 6.0;
constexpr double kQuietDb = -24.0;  // the quiet passages against the loud one

struct Stereo {
  std::vector<double>& left;
  std::vector<double>& right;
  int rate;
};

// The quiet gain is 10^(-24/20), about 0.063. The start is inclusive and the end exclusive: a note
// at 3.0 s is loud, one at 6.0 s is quiet.
double SectionGain(double t) {
  return t >= kLoudStart && t < kLoudEnd ? 1.0 : std::pow(10.0, kQuietDb / 20.0);
}

// A plucked string: harmonics that start together and die away, the upper
// ones faster, each slightly sharp as a stiff string's are.
void Pluck(Stereo& out, double start, double f0, double level, double pan) {
  const int first = static_cast<int>(start * out.rate);
  const int length = static_cast<int>(1.2 * out.rate);
  // Cosine and sine keep the summed power the same at each position: pan 0 is full left, 1 full
  // right, and 0.5 gives both sides about 0.707.
  const double left = std::cos(pan * kPi / 2) * level;
  const double right = std::sin(pan * kPi / 2) * level;
  const int count = static_cast<int>(out.left.size());
  for (int k = 1; k <= 8; ++k) {
    const double f = f0 * k * std::sqrt(1.0 + 0.0004 * k * k);
    // Partials rise with k, so the first one too close to half the sample rate, where it would
    // alias, ends the loop.
    if (f > 0.45 * out.rate) break;
    const double amplitude = std::pow(0.7, k - 1) / k;
    const double tau = 0.5 / k;
    for (int i = 0; i < length && first + i < count; ++i) {
      const double t = static_cast<double>(i) / out.rate;
      const double attack = std::min(1.0, t / 0.002);
      const double v = amplitude * attack * std::exp(-t / tau) * std::sin(2 * kPi * f * t);
      out.left[first + i] += left * v;
      out.right[first + i] += right * v;
    }
  }
}

// A bass note: a fundamental with some second harmonic, held and released.
void Bass(Stereo& out, double start, double duration, double f0, double level) {
  const int first = static_cast<int>(start * out.rate);
  // The extra 0.08 s is four release time constants, by which the note has fallen to about 0.018
  // of its held level.
  const int length = static_cast<int>((duration + 0.08) * out.rate);
  const int count = static_cast<int>(out.left.size());
  for (int i = 0; i < length && first + i < count; ++i) {
    const double t = static_cast<double>(i) / out.rate;
    const double attack = std::min(1.0, t / 0.005);
    const double release = t < duration ? 1.0 : std::exp(-(t - duration) / 0.02);
    const double body = std::exp(-t / 0.6);
    const double v = level * attack * release * body *
                     (std::sin(2 * kPi * f0 * t) + 0.3 * std::sin(4 * kPi * f0 * t + 0.5));
    out.left[first + i] += v;
    out.right[first + i] += v;
  }
}

}  // namespace

std::vector<float> MakeDemoSignal(int sampleRate) {
  const std::size_t frames = static_cast<std::size_t>(kSeconds * sampleRate);
  std::vector<double> left(frames, 0.0), right(frames, 0.0);
  Stereo out{left, right, sampleRate};

  // Eighth notes at 120 beats per minute over a two-bar progression; the
  // last second rings out.
  const double step = 0.25;
  const double melody[] = {440.0, 523.25, 659.26, 587.33, 493.88, 587.33, 698.46, 659.26};
  const double bassline[] = {110.0, 110.0, 87.31, 98.0};
  // n runs from 0 to 31, so the last note starts at 7.75 s.
  for (int n = 0; n * step < kSeconds - 1.0; ++n) {
    const double t = n * step;
    const double gain = SectionGain(t);
    // Multiples of 5 modulo 8 visit all eight positions between 0.2 and 0.8 in leaps: n = 0 gives
    // 0.2, n = 1 about 0.63, n = 3 gives 0.8.
    const double pan = 0.2 + 0.6 * ((n * 5) % 8) / 7.0;
    Pluck(out, t, melody[n % 8], 0.45 * gain, pan);
    if (n % 4 == 0) Pluck(out, t, melody[(n + 2) % 8] / 2, 0.25 * gain, 1.0 - pan);
    if (n % 2 == 0) Bass(out, t, 0.42, bassline[(n / 4) % 4], 0.5 * gain);
  }

  double peak = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  }
  // A silent buffer gets scale 0 instead of a division by zero; otherwise the largest sample ends
  // at about 0.891.
  const double scale = peak > 0.0 ? std::pow(10.0, -1.0 / 20.0) / peak : 0.0;
  std::vector<float> interleaved(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = static_cast<float>(left[i] * scale);
    interleaved[2 * i + 1] = static_cast<float>(right[i] * scale);
  }
  return interleaved;
}

}  // namespace orvo::render

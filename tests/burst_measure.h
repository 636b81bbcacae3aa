// How loud a click a plug-in makes when a musician moves a control or
// switches it off and on, measured the same way whatever the plug-in's format:
// a host supplies a Processor (a block of the sine in, a block per output out,
// a control and the enable to set before the next block) and this does the
// rest, down to the command line of a meter program (Main).
//
// A 1 kHz sine goes in; three events happen at block boundaries that fall on
// a sine peak (where a gain step is steepest); each output is high-passed at
// 5 kHz, far enough above the sine that what passes is the event's splash
// and the plug-in's own distortion, not the tone. A figure is that splash's
// peak relative to the sine's peak at the output, in dB; the floor is the
// same measure over an equal stretch of steady state just before the event,
// so a click can be told from a plug-in's steady harmonics. The self-test
// runs the same events through a synthetic gain whose clicks are known.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orvo::burst {

inline constexpr double kPi = std::numbers::pi;
inline constexpr double kHighPassHz = 5000.0;
inline constexpr double kMarginMs = 5.0;  // the window opens this long before an event
inline constexpr double kLowestDb = -300.0;

// What the measurement itself needs to know.
struct Settings {
  double rate = 48000.0;
  uint32_t block = 256;
  double frequency = 1000.0;
  double levelDb = -30.0;  // the sine's peak, dBFS
  double settleSeconds = 3.0;
  double windowMs = 100.0;   // after an event's last change
  double holdSeconds = 0.3;  // bypassed, between the two switches
  uint32_t dragSteps = 19;
  bool geometric = false;  // the drag's steps as equal ratios, for a linear gain
  double from = 0.0, to = 0.0;
};

[[noreturn]] inline void Fail(const std::string& why) { throw std::runtime_error(why); }

// An 8th-order Butterworth high-pass as four biquads, designed and run in
// double so that its own rounding stays far below the floors it measures.
class HighPass {
 public:
  HighPass(double cutoff, double rate) {
    const double k = std::tan(kPi * cutoff / rate);
    for (int i = 0; i < 4; ++i) {
      const double q = 1.0 / (2.0 * std::cos(kPi * (2 * i + 1) / 16.0));
      const double norm = 1.0 / (1.0 + k / q + k * k);
      s_[i] = {norm, -2.0 * norm, norm, 2.0 * (k * k - 1.0) * norm, (1.0 - k / q + k * k) * norm};
    }
  }
  std::vector<double> Filter(const std::vector<float>& x) {
    std::vector<double> y(x.begin(), x.end());
    for (Section& s : s_) {
      double z1 = 0.0, z2 = 0.0;
      for (double& v : y) {
        const double out = s.b0 * v + z1;
        z1 = s.b1 * v - s.a1 * out + z2;
        z2 = s.b2 * v - s.a2 * out;
        v = out;
      }
    }
    return y;
  }

 private:
  struct Section {
    double b0, b1, b2, a1, a2;
  };
  Section s_[4];
};

// What the meter drives: a block of the sine in, a block per output out. A
// control or the enable set takes effect at the next Run().
class Processor {
 public:
  virtual ~Processor() = default;
  virtual int Outputs() const = 0;
  virtual void SetControl(double value) = 0;
  virtual void SetEnabled(bool on) = 0;
  virtual void Run(const float* in, uint32_t frames, std::vector<std::vector<float>>& record) = 0;
  virtual uint32_t Latency() { return 0; }
};

// A fresh instance for each event.
using Factory = std::function<std::unique_ptr<Processor>()>;

// --- the synthetic processor of the self-test --------------------------------
// A gain in dB that, switched off, passes the input as it is. Whenever the
// gain it applies changes, it goes from the old to the new one along a
// straight line in amplitude over `rampFrames` (0: at once).
class SyntheticGain : public Processor {
 public:
  SyntheticGain(uint32_t rampFrames, double db)
      : ramp_(rampFrames),
        set_(std::pow(10.0, db / 20.0)),
        start_(set_),
        target_(set_),
        gain_(set_) {}
  int Outputs() const override { return 1; }
  void SetControl(double db) override {
    set_ = std::pow(10.0, db / 20.0);
    Aim();
  }
  void SetEnabled(bool on) override {
    on_ = on;
    Aim();
  }
  void Run(const float* in, uint32_t frames, std::vector<std::vector<float>>& record) override {
    for (uint32_t i = 0; i < frames; ++i) {
      if (done_ < ramp_) {
        ++done_;
        gain_ = start_ + (target_ - start_) * done_ / ramp_;
      } else {
        gain_ = target_;
      }
      record[0].push_back(static_cast<float>(gain_ * in[i]));
    }
  }

 private:
  void Aim() {
    const double target = on_ ? set_ : 1.0;
    if (target == target_) return;
    start_ = gain_;
    target_ = target;
    done_ = 0;
  }

  uint32_t ramp_;
  uint32_t done_ = 0;
  bool on_ = true;
  double set_, start_, target_, gain_;
};

// --- events and figures ---------------------------------------------------------

inline double Db(double ratio) {
  return ratio > 0.0 ? std::max(kLowestDb, 20.0 * std::log10(ratio)) : kLowestDb;
}

struct Frames {
  double rate;
  std::size_t operator()(double ms) const {
    return static_cast<std::size_t>(std::lround(ms * rate / 1000.0));
  }
};

template <typename T>
double PeakOf(const std::vector<T>& x, std::size_t from, std::size_t to) {
  double peak = 0.0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) {
    peak = std::max(peak, std::abs(double(x[i])));
  }
  return peak;
}

// A run of blocks with the changes an event makes, at the block they make them.
struct Plan {
  std::vector<std::pair<uint32_t, double>> controls;  // block, value
  std::vector<std::pair<uint32_t, bool>> enables;     // block, on
  uint32_t blocks = 0;
};

// The sine, with a peak on frame `peakAt`.
inline std::vector<std::vector<float>> Record(Processor& p, const Settings& s, const Plan& plan,
                                              std::size_t peakAt) {
  std::vector<std::vector<float>> record(p.Outputs());
  for (auto& r : record) r.reserve(std::size_t(plan.blocks) * s.block);
  const double amplitude = std::pow(10.0, s.levelDb / 20.0);
  std::vector<float> in(s.block);
  for (uint32_t b = 0; b < plan.blocks; ++b) {
    for (const auto& [at, value] : plan.controls) {
      if (at == b) p.SetControl(value);
    }
    for (const auto& [at, on] : plan.enables) {
      if (at == b) p.SetEnabled(on);
    }
    for (uint32_t i = 0; i < s.block; ++i) {
      const double n = double(std::size_t(b) * s.block + i) - double(peakAt);
      // The phase reduced to one cycle first keeps it exact however long the run.
      const double cycles = n * s.frequency / s.rate;
      in[i] = static_cast<float>(amplitude * std::cos(2.0 * kPi * (cycles - std::floor(cycles))));
    }
    p.Run(in.data(), s.block, record);
  }
  return record;
}

struct Figure {
  double burstDb = kLowestDb, floorDb = kLowestDb, glideMs = NAN;
  double changeDb = NAN;  // the sine's peak after the event over before it
};

// One event's figures on one output: the window from just before the change to
// `windowMs` after its end, the floor over as long a stretch before it, both
// against the louder of the steady sine peaks before and after (`after` is
// where the steady state after the event is measured).
inline Figure Measure(const Settings& s, const std::vector<float>& out,
                      const std::vector<double>& high, std::size_t start, std::size_t end,
                      std::size_t afterFrom, std::size_t afterTo, bool glide) {
  const Frames ms{s.rate};
  const std::size_t open = start - ms(kMarginMs), close = end + ms(s.windowMs);
  const std::size_t length = close - open;
  if (open < length + ms(100.0) || afterTo > out.size())
    Fail("the run is too short for its windows");
  const double before = PeakOf(out, open - length, open);
  const double after = PeakOf(out, afterFrom, afterTo);
  const double reference = std::max(before, after);
  if (!(reference > 0.0)) Fail("no sine at the output");
  Figure f;
  f.burstDb = Db(PeakOf(high, open, close) / reference);
  f.floorDb = Db(PeakOf(high, open - length, open) / reference);
  if (before > 0.0) f.changeDb = Db(after / before);
  if (glide && std::abs(Db(after / before)) > 1.0) {
    // The envelope: the largest magnitude over the last cycle. Its lag of up
    // to a cycle is the same at both crossings, so the difference stands.
    const std::size_t cycle = static_cast<std::size_t>(std::ceil(s.rate / s.frequency));
    const double low = before + 0.1 * (after - before), highLevel = before + 0.9 * (after - before);
    const bool rising = after > before;
    auto crossed = [&](std::size_t n, double level) {
      const double env = PeakOf(out, n + 1 - cycle, n + 1);
      return rising ? env >= level : env <= level;
    };
    std::size_t t10 = 0, t90 = 0;
    for (std::size_t n = open; n < afterTo && t90 == 0; ++n) {
      if (t10 == 0 && crossed(n, low)) t10 = n;
      if (t10 != 0 && crossed(n, highLevel)) t90 = n;
    }
    if (t90 != 0) f.glideMs = 1000.0 * double(t90 - t10) / s.rate;
  }
  return f;
}

// The worst output's figures: the largest splash and floor, the longest
// glide.
inline Figure Worst(const std::vector<Figure>& all) {
  Figure w = all.front();
  for (const Figure& f : all) {
    w.burstDb = std::max(w.burstDb, f.burstDb);
    w.floorDb = std::max(w.floorDb, f.floorDb);
    if (std::isnan(w.glideMs) || f.glideMs > w.glideMs) w.glideMs = f.glideMs;
    // The output that changed least: one the event missed shows.
    if (std::isnan(f.changeDb) || std::abs(f.changeDb) < std::abs(w.changeDb)) w.changeDb = f.changeDb;
  }
  return w;
}

inline void Print(const std::string& name, double value, const char* unit) {
  if (std::isnan(value)) {
    std::printf("%-22s nan %s\n", name.c_str(), unit);
  } else {
    std::printf("%-22s %.1f %s\n", name.c_str(), value, unit);
  }
}

// The first count of blocks from `blocks` on that spans a whole number of
// cycles (or as near one as the rate allows), so that a switch that long after
// one on a sine peak falls on a peak too.
inline uint32_t BlocksToAPeak(const Settings& s, uint32_t blocks) {
  uint32_t best = blocks;
  double bestError = 1.0;
  for (uint32_t b = blocks; b < 2 * blocks + 64; ++b) {
    const double cycles = double(b) * s.block * s.frequency / s.rate;
    const double error = std::abs(cycles - std::round(cycles));
    if (error < bestError - 1e-9) {
      best = b;
      bestError = error;
    }
    if (error < 1e-9) break;
  }
  return best;
}

struct Meter {
  const Settings& s;
  Factory make;

  uint32_t SettleBlocks() const {
    return static_cast<uint32_t>(std::ceil(s.settleSeconds * s.rate / s.block));
  }
  uint32_t TailBlocks() const {
    return static_cast<uint32_t>(std::ceil((s.windowMs + 300.0) * s.rate / 1000.0 / s.block));
  }
  std::vector<std::vector<double>> HighPassed(const std::vector<std::vector<float>>& record) const {
    std::vector<std::vector<double>> high;
    for (const auto& r : record) high.push_back(HighPass(kHighPassHz, s.rate).Filter(r));
    return high;
  }

  // A control from `from` to `to`: at once, or over `steps` blocks.
  Figure Move(uint32_t steps, bool glide) const {
    auto p = make();
    const uint32_t e = SettleBlocks();
    Plan plan;
    plan.controls.push_back({0, s.from});
    for (uint32_t k = 0; k < steps; ++k) {
      const double part = double(k + 1) / steps;
      plan.controls.push_back({e + k, s.geometric ? s.from * std::pow(s.to / s.from, part)
                                                  : s.from + (s.to - s.from) * part});
    }
    plan.blocks = e + steps + TailBlocks();
    const std::size_t at = std::size_t(e) * s.block;
    const auto record = Record(*p, s, plan, at);
    const auto high = HighPassed(record);
    const std::size_t lag = p->Latency(), end = record[0].size();
    std::vector<Figure> all;
    for (std::size_t c = 0; c < record.size(); ++c) {
      all.push_back(Measure(s, record[c], high[c], at + lag, at + lag + (steps - 1) * s.block,
                            end - Frames{s.rate}(100.0), end, glide));
    }
    return Worst(all);
  }

  // Off at one sine peak, on again at another: both switches.
  std::pair<Figure, Figure> Bypass() const {
    auto p = make();
    const uint32_t e = SettleBlocks();
    const uint32_t hold =
        BlocksToAPeak(s, static_cast<uint32_t>(std::ceil(s.holdSeconds * s.rate / s.block)));
    Plan plan;
    plan.enables = {{0, true}, {e, false}, {e + hold, true}};
    plan.blocks = e + hold + TailBlocks();
    const std::size_t off = std::size_t(e) * s.block, on = std::size_t(e + hold) * s.block;
    const auto record = Record(*p, s, plan, off);
    const auto high = HighPassed(record);
    const std::size_t lag = p->Latency(), end = record[0].size();
    const Frames ms{s.rate};
    std::vector<Figure> offs, ons;
    for (std::size_t c = 0; c < record.size(); ++c) {
      offs.push_back(Measure(s, record[c], high[c], off + lag, off + lag,
                             on + lag - ms(kMarginMs) - ms(100.0), on + lag - ms(kMarginMs),
                             false));
      ons.push_back(
          Measure(s, record[c], high[c], on + lag, on + lag, end - ms(100.0), end, false));
    }
    return {Worst(offs), Worst(ons)};
  }
};

// --- a meter program -------------------------------------------------------------

// Everything a meter's command line sets: the measurement, and what a host
// does to the plug-in.
struct Options {
  Settings s;
  std::string plugin;   // what the format names it by: a URI, a file
  std::string control;  // the control that jumps and drags
  std::string enable;   // empty: the format's own switch
  float enableOn = 1.0f, enableOff = 0.0f;
  std::vector<std::pair<std::string, float>> fixed;  // SYMBOL=VALUE
  bool jump = true, drag = true, bypass = true;
};

// What a meter program says of its format.
struct Format {
  const char* program;     // "burst_meter"
  const char* plugin;      // the argument that names a plug-in: "URI"
  const char* enable;      // the switch when --enable is not given
  float enableOn = 1.0f;   // ... and its values
  float enableOff = 0.0f;
};

// The figures of the events the options ask for, one a line.
inline void Report(const Options& o, const Format& format, const Factory& make) {
  const Settings& s = o.s;
  const Meter meter{s, make};
  std::printf("# %s at %g Hz, blocks of %u, a %g Hz sine at %g dBFS peak\n", o.plugin.c_str(),
              s.rate, s.block, s.frequency, s.levelDb);
  for (const auto& [symbol, value] : o.fixed) std::printf("# %s = %g\n", symbol.c_str(), value);
  if (o.control.empty() && (o.jump || o.drag)) {
    std::printf("# no --control: no jump, no drag\n");
  } else if (o.jump || o.drag) {
    std::printf("# %s moves from %g to %g\n", o.control.c_str(), s.from, s.to);
    if (o.jump) {
      const Figure f = meter.Move(1, true);
      Print("jump_burst", f.burstDb, "dB");
      Print("jump_floor", f.floorDb, "dB");
      Print("jump_glide", f.glideMs, "ms");
      Print("jump_change", f.changeDb, "dB");
    }
    if (o.drag) {
      const Figure f = meter.Move(s.dragSteps, false);
      std::printf("# the drag: %u %ssteps, one a block\n", s.dragSteps,
                  s.geometric ? "geometric " : "");
      Print("drag_burst", f.burstDb, "dB");
      Print("drag_floor", f.floorDb, "dB");
    }
  }
  if (o.bypass) {
    const auto [off, on] = meter.Bypass();
    std::printf("# enable %s: on %g, off %g\n", o.enable.empty() ? format.enable : o.enable.c_str(),
                o.enableOn, o.enableOff);
    Print("bypass_off_burst", off.burstDb, "dB");
    Print("bypass_off_floor", off.floorDb, "dB");
    Print("bypass_off_change", off.changeDb, "dB");
    Print("bypass_on_burst", on.burstDb, "dB");
    Print("bypass_on_floor", on.floorDb, "dB");
    Print("bypass_on_change", on.changeDb, "dB");
  }
}

// The meter on a gain it knows, through the same runs, filter and windows as
// a plug-in: plain steps (0 -> +12 dB at once and in 19 blocks, and off and
// on across 6 dB), and the jump as a straight 15 ms ramp.
inline void SelfTest(Settings s) {
  s.from = 0.0;
  s.to = 12.0;
  std::printf("# self-test at %g Hz, blocks of %u, a %g Hz sine at %g dBFS peak, 0 -> +12 dB\n",
              s.rate, s.block, s.frequency, s.levelDb);
  const auto synthetic = [](uint32_t rampFrames, double db) -> Factory {
    return [=] { return std::make_unique<SyntheticGain>(rampFrames, db); };
  };
  const Meter steps{s, synthetic(0, 0.0)};
  Figure f = steps.Move(1, true);
  Print("step_jump_burst", f.burstDb, "dB");
  Print("step_jump_floor", f.floorDb, "dB");
  Print("step_jump_glide", f.glideMs, "ms");
  Print("step_drag_burst", steps.Move(s.dragSteps, false).burstDb, "dB");
  const auto [off, on] = Meter{s, synthetic(0, 6.0)}.Bypass();
  Print("step_bypass_off_burst", off.burstDb, "dB");
  Print("step_bypass_on_burst", on.burstDb, "dB");
  f = Meter{s, synthetic(static_cast<uint32_t>(std::lround(15.0 * s.rate / 1000.0)), 0.0)}.Move(
      1, true);
  Print("ramp_jump_burst", f.burstDb, "dB");
  Print("ramp_jump_floor", f.floorDb, "dB");
  Print("ramp_jump_glide", f.glideMs, "ms");
}

inline void Usage(const Format& f) {
  std::fprintf(stderr,
               "usage: %s [OPTIONS] %s [SYMBOL=VALUE...]\n"
               "       %s --self-test [--rate HZ] [--block N] [--level DB]\n"
               "  --rate HZ            sample rate (48000)\n"
               "  --block N            frames per call (256)\n"
               "  --level DB           the sine's peak in dBFS (-30)\n"
               "  --frequency HZ       the sine (1000)\n"
               "  --settle S           seconds before the first event (3)\n"
               "  --window MS          the window after an event's last change (100)\n"
               "  --control SYMBOL     the control that jumps and drags\n"
               "  --from A --to B      its values before and after\n"
               "  --steps N            blocks the drag takes (19)\n"
               "  --geometric          the drag's steps as equal ratios (a gain taken as a\n"
               "                       factor, as a knob in dB moves it)\n"
               "  --hold S             seconds switched off (0.3, to the next sine peak)\n"
               "  --enable SYMBOL      the enable control (default: %s)\n"
               "  --enable-values ON:OFF  its values (%g:%g)\n"
               "  --events LIST        of jump, drag, bypass (all)\n"
               "  SYMBOL=VALUE         a control for every event (the moving one's for the\n"
               "                       bypass only)\n"
               "Figures: the output high-passed at 5 kHz, its peak around the event\n"
               "relative to the sine's peak at the output, in dB; the floor is the same over\n"
               "steady state before; the glide is the jump's 10-90 %% time.\n",
               f.program, f.plugin, f.program, f.enable, f.enableOn, f.enableOff);
}

inline double Number(const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0' || !std::isfinite(v)) Fail(std::string("not a number: ") + text);
  return v;
}

// A meter program's main: the options parsed, then the self-test, or
// `measure`, which opens the format's plug-in and calls Report. A failure is
// told on stderr, with exit code 1.
inline int Main(int argc, char** argv, const Format& format,
                const std::function<void(const Options&)>& measure) {
  try {
    Options o;
    o.enableOn = format.enableOn;
    o.enableOff = format.enableOff;
    Settings& s = o.s;
    bool selfTest = false;
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> const char* {
        if (i + 1 >= argc) Fail(a + " needs a value");
        return argv[++i];
      };
      if (a == "--self-test") {
        selfTest = true;
      } else if (a == "--rate") {
        s.rate = Number(value());
      } else if (a == "--block") {
        s.block = static_cast<uint32_t>(Number(value()));
      } else if (a == "--level") {
        s.levelDb = Number(value());
      } else if (a == "--frequency") {
        s.frequency = Number(value());
      } else if (a == "--settle") {
        s.settleSeconds = Number(value());
      } else if (a == "--window") {
        s.windowMs = Number(value());
      } else if (a == "--control") {
        o.control = value();
      } else if (a == "--from") {
        s.from = Number(value());
      } else if (a == "--to") {
        s.to = Number(value());
      } else if (a == "--steps") {
        s.dragSteps = static_cast<uint32_t>(Number(value()));
      } else if (a == "--geometric") {
        s.geometric = true;
      } else if (a == "--hold") {
        s.holdSeconds = Number(value());
      } else if (a == "--enable") {
        o.enable = value();
      } else if (a == "--enable-values") {
        const std::string v = value();
        const auto colon = v.find(':');
        if (colon == std::string::npos) Fail("--enable-values wants ON:OFF");
        o.enableOn = static_cast<float>(Number(v.substr(0, colon).c_str()));
        o.enableOff = static_cast<float>(Number(v.substr(colon + 1).c_str()));
      } else if (a == "--events") {
        std::string v(1, ',');
        v.append(value()).push_back(',');
        o.jump = v.find(",jump,") != std::string::npos;
        o.drag = v.find(",drag,") != std::string::npos;
        o.bypass = v.find(",bypass,") != std::string::npos;
      } else if (a == "--help" || a == "-h") {
        Usage(format);
        return 0;
      } else if (a.rfind("--", 0) == 0) {
        Fail("unknown option " + a);
      } else if (o.plugin.empty()) {
        o.plugin = a;
      } else {
        const auto eq = a.find('=');
        if (eq == std::string::npos || eq == 0) Fail("not SYMBOL=VALUE: " + a);
        o.fixed.push_back({a.substr(0, eq), static_cast<float>(Number(a.substr(eq + 1).c_str()))});
      }
    }
    if (!(s.rate >= 8000.0) || s.block == 0 || s.dragSteps == 0 || !(s.frequency > 0.0) ||
        !(s.frequency * 4 <= kHighPassHz) || !(s.rate > 2 * kHighPassHz)) {
      Fail("the rate, block, steps or frequency is out of range");
    }
    if (s.geometric && !(s.from > 0.0 && s.to > 0.0)) Fail("--geometric wants positive values");
    if (selfTest) {
      SelfTest(s);
      return 0;
    }
    if (o.plugin.empty()) {
      Usage(format);
      return 2;
    }
    measure(o);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", format.program, e.what());
    return 1;
  }
}

}  // namespace orvo::burst

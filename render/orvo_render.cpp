// orvo-render: renders an audio file, or the built-in demo, through one of
// the deliverables, with the reference host's controls or a preset.

#include <getopt.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "kit/controls.h"
#include "kit/dsp_library.h"
#include "kit/plugin_core.h"
#include "kit/non_finite.h"
#include "kit/processor.h"
#include "render/audio_file.h"
#include "render/demo_signal.h"
#include "render/library_directories.h"
#include "render/plot.h"
#include "render/preset.h"
#include "render/progress.h"
#include "render/render_loop.h"

namespace {

using namespace orvo;
using namespace orvo::render;
using kit::DeliverableNames;
using kit::FindDeliverable;

constexpr const char* kProgram = "orvo-render";
constexpr const char* kDemoOutput = "orvo-demo.wav";
constexpr const char* kDemoPlot = "orvo-demo.png";
// --dsp's default: the deliverable the kit picks for this processor.
constexpr const char* kAutoDsp = "auto";
constexpr kit::WordSize kWordSize = kit::ThisProcessWordSize();
// Serves only the wording of a --dsp error: a name from this list gets told apart from one that no
// word size knows.
constexpr kit::WordSize kOtherWordSize =
    kWordSize == kit::WordSize::k64Bit ? kit::WordSize::k32Bit : kit::WordSize::k64Bit;

// A mistake on the command line, as opposed to a failure while working.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ParseCommandLine fills this and Run reads it unchanged. An empty string means the option was not
// given, and Run then picks the fallback; libDir is an optional instead, so that an empty
// --lib-dir still counts as given.
struct Config {
  std::string input;  // empty: the demo
  std::string output;
  std::string plot;
  std::string preset;
  std::string dumpPreset;
  std::string dsp = kAutoDsp;
  std::optional<std::string> libDir;  // none: look beside the program
  int blockFrames = 256;
  kit::Controls controls;
  std::vector<std::string> controlsGiven;  // option names, for the clash with --preset
};

constexpr int WordBits(kit::WordSize wordSize) {
  return wordSize == kit::WordSize::k64Bit ? 64 : 32;
}

// "a, b or c"
std::string Listed(const std::vector<std::string>& items, const char* lastJoin) {
  // The separator goes before each item but the first, and the last one gets lastJoin, so two
  // items give "a or b", one stands alone and none gives an empty string.
  std::string list;
  for (std::size_t i = 0; i < items.size(); ++i) {
    list += i == 0 ? "" : i + 1 == items.size() ? lastJoin : ", ";
    list += items[i];
  }
  return list;
}

// Words after an option's name, filled to the width of the help's lines.
std::string OptionText(const std::string& text) {
  // The indent is the column where the help's descriptions start and must match the literal
  // spacing in PrintHelp and kIndent in ControlsHelp. It leaves 79 - 26 = 53 characters a line; a
  // longer word is not split but overruns on a line of its own. The first line gets no indent,
  // because the caller has already filled it up to that column.
  constexpr std::size_t kIndent = 26, kWidth = 79;
  std::string out, line;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    if (!line.empty() && kIndent + line.size() + 1 + word.size() > kWidth) {
      out += line + "\n" + std::string(kIndent, ' ');
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return out + line + "\n";
}

// One entry per control of the kit's table, and the named settings.
std::string ControlsHelp() {
  constexpr std::size_t kIndent = 26;
  std::string help;
  for (const kit::ControlDescriptor& c : kit::ControlTable()) {
    std::string left = std::string("      --") + c.option;
    std::string text = c.help;
    const double d = c.Default();
    switch (c.kind) {
      case kit::ControlKind::kNumber:
        left += std::string(" ") + c.metavar;
        // Reads "MIN to MAX UNIT or OFFWORD: help [default]", with unit and off word left out
        // where the table has none. A unit that starts with a colon joins the number without a
        // space, so 4 and ":1" would give "4:1".
        text = kit::ShortestNumber(c.minimum) + " to " + kit::ShortestNumber(c.maximum) +
               (*c.unit ? std::string(c.unit[0] == ':' ? "" : " ") + c.unit : "") +
               (c.offWord ? std::string(" or ") + c.offWord : "") + ": " + text + " [" +
               kit::FormatControlValue(c, d) + "]";
        break;
      case kit::ControlKind::kChoice: {
        std::vector<std::string> words;
        for (const kit::ControlChoice& choice : c.choices) words.push_back(choice.word);
        left += std::string(" ") + c.metavar;
        text = Listed(words, " or ") + ": " + text + " [" + kit::FormatControlValue(c, d) + "]";
        break;
      }
      // A toggle takes no value, so it shows neither a metavar nor a default, just the table's
      // help text.
      case kit::ControlKind::kToggle: break;
    }
    // At least two spaces must separate the option from its text. A left part of 24 characters
    // still fits on the line; one of 25 gets a line to itself and the text starts below, at the
    // same indent.
    if (left.size() + 2 > kIndent) {
      help += left + "\n" + std::string(kIndent, ' ') + OptionText(text);
    } else {
      help += left + std::string(kIndent - left.size(), ' ') + OptionText(text);
    }
  }
  std::vector<std::string> names;
  for (const kit::NamedSetting& setting : kit::NamedSettings()) names.push_back(setting.symbol);
  const std::string left = "      --setting NAME";
  help += left + std::string(kIndent - left.size(), ' ') +
          OptionText("start from a named setting, " + Listed(names, " or ") +
                     "; controls given after it change it");
  return help;
}

void PrintHelp() {
  // The wrapped texts end in their own newline, which is why the format string below has none
  // after the %s that takes them.
  const std::string dspText = OptionText(
      "deliverable to load: " + Listed(DeliverableNames(kWordSize), " or ") + ", or " +
      kAutoDsp + " (the default) for the one this processor suits, here " +
      kit::PickDeliverableForThisProcess() + " (a " + std::to_string(WordBits(kWordSize)) +
      "-bit orvo-render loads only " + std::to_string(WordBits(kWordSize)) +
      "-bit deliverables)");
  const std::string libDirText = OptionText(
      std::string("where the deliverables are (default: the first of BIN/../lib/orvo and BIN/") +
      ORVO_RENDER_TO_DELIVERABLES +
      " that holds the one to load, BIN being the directory this program is in)");
  std::printf(
      "Usage: %s [OPTION]... [INPUT]\n"
      "Render INPUT (any mono or stereo file libsndfile reads) through an orvo\n"
      "deliverable and write the result in the input's format. Without INPUT,\n"
      "render a built-in %g s stereo demo at %d Hz and write %s (24-bit WAV)\n"
      "and the plot %s.\n"
      "\n"
      "Files:\n"
      "  -o, --output FILE       where to write (default: INPUT's name with .orvo\n"
      "                          before the extension; %s for the demo)\n"
      "      --plot FILE.png     draw input level, output level and gain reduction\n"
      "                          over time (default for the demo: %s)\n"
      "      --preset FILE       take every block from a TOML preset instead of\n"
      "                          the controls below; it must be designed for the\n"
      "                          input's sample rate\n"
      "      --dump-preset FILE  write the preset the controls give at the input's\n"
      "                          rate (48000 Hz for the demo) and exit\n"
      "\n"
      "Host:\n"
      "      --dsp NAME          %s"
      "      --lib-dir DIR       %s"
      "      --block N           frames per call, 1 to 1048576 (default 256)\n"
      "\n"
      "Controls (defaults in brackets):\n"
      "%s"
      "\n"
      "  -h, --help              show this help\n"
      "\n"
      "It names the file of the deliverable it loads; at the end it prints the\n"
      "input and output peaks in dBFS and the deepest gain reduction in dB. The\n"
      "output appears only if rendering succeeded.\n",
      kProgram, 9.0, kDemoSampleRate, kDemoOutput, kDemoPlot, kDemoOutput, kDemoPlot,
      dspText.c_str(), libDirText.c_str(), ControlsHelp().c_str());
}

// Accepts the text only if strtod consumes all of it: an empty string leaves end at text, and
// "12x" leaves end at the x. errno is cleared first because strtod sets it on a range error but
// never resets it. NaN needs its own test, since it would pass both range comparisons; infinity
// parses and is left to the bounds.
double ParseNumber(const std::string& option, const char* text, double lo, double hi) {
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || std::isnan(value)) {
    throw UsageError("--" + option + ": '" + text + "' is not a number");
  }
  if (value < lo || value > hi) {
    throw UsageError("--" + option + ": " + text + " is outside " + kit::ShortestNumber(lo) + " to " +
                     kit::ShortestNumber(hi));
  }
  return value;
}

Config ParseCommandLine(int argc, char** argv) {
  // Long-only codes start at 256 to stay clear of the characters getopt_long returns. The order at
  // the end matters: kSetting sits directly before kFirstControl, so code >= kSetting means a
  // setting or a control, and nothing may be added after kFirstControl.
  enum Option {
    kOutput = 'o',
    kHelp = 'h',
    kPlot = 256,
    kPreset,
    kDumpPreset,
    kDsp,
    kLibDir,
    kBlock,
    kSetting,
    kFirstControl,  // then one code per control, in the table's order
  };
  const auto table = kit::ControlTable();
  std::vector<option> options = {
      {"output", required_argument, nullptr, kOutput},
      {"help", no_argument, nullptr, kHelp},
      {"plot", required_argument, nullptr, kPlot},
      {"preset", required_argument, nullptr, kPreset},
      {"dump-preset", required_argument, nullptr, kDumpPreset},
      {"dsp", required_argument, nullptr, kDsp},
      {"lib-dir", required_argument, nullptr, kLibDir},
      {"block", required_argument, nullptr, kBlock},
      {"setting", required_argument, nullptr, kSetting},
  };
  // The code carries the table index: entry i gets kFirstControl + i, and the loop below gets the
  // entry back as table[code - kFirstControl]. A control added to the kit's table thus becomes an
  // option here with no further change.
  for (std::size_t i = 0; i < table.size(); ++i) {
    options.push_back({table[i].option,
                       table[i].kind == kit::ControlKind::kToggle ? no_argument : required_argument,
                       nullptr, kFirstControl + static_cast<int>(i)});
  }
  // getopt_long finds the end of the array by this all-zero entry, so it must stay last.
  options.push_back({nullptr, 0, nullptr, 0});

  Config config;
  // Silences getopt's own messages; mistakes are thrown as UsageError instead, so that main prints
  // them in one form.
  opterr = 0;
  int index = -1;
  for (;;) {
    // getopt_long writes index only for a long option, so it is reset each round; a value left
    // from the round before would give a short option the wrong name.
    index = -1;
    // The leading colon makes a missing value come back as ':' rather than '?', which keeps the
    // two messages below apart.
    const int code = getopt_long(argc, argv, ":o:h", options.data(), &index);
    if (code == -1) break;
    if (code == '?' || code == ':') {
      const std::string name = optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                           : std::string(argv[optind - 1]);
      throw UsageError(code == '?' ? "unknown option " + name
                                   : "option " + name + " needs a value");
    }
    const std::string name = index >= 0 ? options[index].name : std::string(1, code);
    const std::string arg = optarg != nullptr ? optarg : "";
    if (code >= kSetting) config.controlsGiven.push_back("--" + name);
    if (code >= kFirstControl) {
      const kit::ControlDescriptor& control = table[code - kFirstControl];
      // The new value is worked out from the default, not from the current state, so giving a
      // toggle twice does the same as giving it once.
      if (control.kind == kit::ControlKind::kToggle) {
        // The option says "do it": the toggle away from its default.
        control.set(config.controls, control.Default() >= 0.5 ? 0.0 : 1.0);
        continue;
      }
      const kit::ParsedValue parsed = kit::ParseControlValue(control, arg);
      if (!parsed.value) throw UsageError("--" + name + ": " + parsed.why);
      control.set(config.controls, *parsed.value);
      continue;
    }
    switch (code) {
      // Leaves at once with code 0, so whatever follows --help is not checked, while a mistake
      // before it has already been reported.
      case kHelp: PrintHelp(); std::exit(0);
      case kOutput: config.output = arg; break;
      case kPlot: config.plot = arg; break;
      case kPreset: config.preset = arg; break;
      case kDumpPreset: config.dumpPreset = arg; break;
      case kDsp: config.dsp = arg; break;
      case kLibDir: config.libDir = arg; break;
      case kBlock: {
        // The upper bound, 1 << 20 = 1048576, is the one the help states and fits an int, so the
        // cast below is exact once fractions such as 256.5 are refused.
        const double n = ParseNumber(name, optarg, 1, 1 << 20);
        if (n != std::floor(n)) throw UsageError("--block: '" + arg + "' is not a whole number");
        config.blockFrames = static_cast<int>(n);
        break;
      }
      case kSetting: {
        const kit::NamedSetting* setting = kit::FindNamedSetting(arg);
        if (setting == nullptr) {
          std::vector<std::string> names;
          for (const kit::NamedSetting& s : kit::NamedSettings()) names.push_back(s.symbol);
          throw UsageError("--setting: no setting '" + arg + "' (give " + Listed(names, " or ") +
                           ")");
        }
        // Replaces the whole set of controls, so order on the command line counts: controls given
        // before --setting are lost, and those after it adjust the setting.
        config.controls = setting->Apply();
        break;
      }
      default: throw UsageError("unhandled option " + name);
    }
  }
  // getopt_long has stopped at the first word that is not an option; one such word is the input.
  // An empty one leaves config.input empty and so selects the demo.
  if (optind < argc) config.input = argv[optind++];
  if (optind < argc) {
    throw UsageError("one input file at most ('" + std::string(argv[optind]) +
                     "' is one too many; use -o for the output)");
  }
  // Checked here, before any file is touched, so a wrong name is a usage error with the valid
  // names listed rather than a failed search later.
  const auto& names = DeliverableNames(kWordSize);
  if (config.dsp != kAutoDsp && std::find(names.begin(), names.end(), config.dsp) == names.end()) {
    const auto& others = DeliverableNames(kOtherWordSize);
    const bool other = std::find(others.begin(), others.end(), config.dsp) != others.end();
    const std::string bits = std::to_string(WordBits(kWordSize));
    throw UsageError(
        "--dsp: " +
        (other ? config.dsp + " is for a " + std::to_string(WordBits(kOtherWordSize)) +
                     "-bit process and this orvo-render is " + bits + "-bit"
               : "unknown deliverable '" + config.dsp + "'") +
        " (give " + kAutoDsp + " or one of: " + Listed(names, " or ") + ")");
  }
  // A preset holds finished blocks, so controls given with it would have no effect; refusing them
  // beats ignoring them. --setting counts as a control here, and the first one given is named.
  if (!config.preset.empty() && !config.controlsGiven.empty()) {
    throw UsageError("--preset gives every parameter; it cannot be combined with " +
                     config.controlsGiven.front() + " (edit the preset instead)");
  }
  return config;
}

// The controls as options, so a dumped preset says where it came from.

std::string DescribeControls(const kit::Controls& c) {
  std::string text;
  for (const kit::ControlDescriptor& control : kit::ControlTable()) {
    const double value = control.get(c);
    if (control.kind == kit::ControlKind::kToggle) {
      // A toggle is listed only when it differs from its default, because naming the option is
      // what moves it away from there; the other kinds are listed with their value even at the
      // default.
      if (value != control.Default()) text += std::string(" --") + control.option;
      continue;
    }
    text += std::string(" --") + control.option + " " + kit::FormatControlValue(control, value);
  }
  // Each part starts with a space, and this drops the first. It relies on at least one part being
  // there, since substr(1) throws on an empty string.
  return text.substr(1);
}

// Puts ".orvo" before the extension: "a/song.wav" gives "a/song.orvo.wav". A dot in a directory
// name or at the start of the file name is no extension, so "a.d/song" gives "a.d/song.orvo" and
// ".wav" gives ".wav.orvo".
std::string DefaultOutput(const std::string& input) {
  const auto slash = input.rfind('/');
  const auto dot = input.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
      dot == (slash == std::string::npos ? 0 : slash + 1)) {
    return input + ".orvo";
  }
  return input.substr(0, dot) + ".orvo" + input.substr(dot);
}

// Compares device and inode rather than names, so links and different spellings of one path are
// caught. If either stat fails, as for an output that does not exist yet, the answer is false.
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// Zero has no logarithm, and the negated test sends NaN the same way. A peak of 0.5 prints as
// -6.02 dBFS.
std::string Dbfs(float peak) {
  if (!(peak > 0.0f)) return "-inf dBFS";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f dBFS", 20.0 * std::log10(peak));
  return text;
}

int Run(const Config& config) {
  const bool demo = config.input.empty();
  const std::unique_ptr<AudioSource> source =
      demo ? std::make_unique<AudioSource>(MakeDemoSignal(kDemoSampleRate), kDemoChannels,
                                           kDemoSampleRate)
           : std::make_unique<AudioSource>(config.input);
  const int format = demo ? SF_FORMAT_WAV | SF_FORMAT_PCM_24 : source->format();
  const int rate = source->sampleRate();

  // The blocks of the one instance: designed from the controls, or exactly
  // as the preset gives them.
  kit::Blocks blocks;
  if (!config.preset.empty()) {
    Preset preset = ReadPreset(config.preset);
    if (preset.sampleRate != rate) {
      std::ostringstream why;
      // With the default six digits, a preset for 44100.01 Hz would print as 44100 and the message
      // would seem to contradict itself.
      why.precision(17);
      why << config.preset << ":" << preset.sampleRateLine << ": sampleRate: the preset is for "
          << preset.sampleRate << " Hz, the " << (demo ? "demo" : "input") << " is " << rate
          << " Hz (design one for this rate with --dump-preset)";
      throw PresetError(why.str());
    }
    blocks = preset.blocks;
  } else {
    blocks = kit::Design(config.controls, rate);
  }

  // Comes before the search for a deliverable, so a preset can be dumped where none is installed.
  // Together with --preset it writes the blocks just read back out.
  if (!config.dumpPreset.empty()) {
    const std::string origin =
        config.preset.empty() ? "from the controls " + DescribeControls(config.controls)
                              : "from the preset " + config.preset;
    WritePreset(config.dumpPreset, blocks, rate,
                "orvo-render preset: the blocks of one instance at " + std::to_string(rate) +
                    " Hz,\ndesigned " + origin +
                    ".\nRender with: orvo-render --preset FILE INPUT");
    std::printf("wrote %s\n", config.dumpPreset.c_str());
    return 0;
  }

  const std::string dsp =
      config.dsp == kAutoDsp ? std::string(kit::PickDeliverableForThisProcess()) : config.dsp;
  // --lib-dir replaces the default places rather than adding to them, so a deliverable missing
  // there is an error even if an installed one exists.
  const std::vector<std::string> directories =
      config.libDir ? std::vector<std::string>{*config.libDir} : DefaultLibraryDirectories();
  const std::optional<std::string> directory = FindDeliverable(dsp, directories);
  if (!directory) {
    throw std::runtime_error("no " + dsp + ORVO_LIBRARY_SUFFIX + " in " +
                             Listed(directories, " or ") +
                             (config.libDir ? "" : " (name its directory with --lib-dir)"));
  }
  kit::PluginCore core(dsp, *directory, source->channels(), rate);
  // From controls, the core is given the controls themselves, and the blocks designed above serve
  // only the dump; from a preset, it is given the blocks as read.
  if (config.preset.empty()) {
    core.SetControls(config.controls);
  } else {
    core.UseBlocks(blocks);
  }
  std::printf("deliverable: %s\n", core.library().path().c_str());

  const std::string output =
      !config.output.empty() ? config.output : demo ? kDemoOutput : DefaultOutput(config.input);
  // Has to come before the sink is made for this path, since the source is still to be read from
  // the same file.
  if (!demo && SameFile(config.input, output)) {
    throw UsageError(output + " is the input file; choose another output with -o");
  }
  const std::string plot = !config.plot.empty() ? config.plot : demo ? kDemoPlot : "";

  SndfileSink sink(output, format, source->channels(), rate);
  ProgressBar progress(source->frames(), rate);
  // Windows last 10 ms up to 40 s of audio, where 40 / 4000 = 0.01; an hour gives 3600 / 4000 =
  // 0.9 s each. A negative frame count is taken as 0 and so gives 10 ms.
  RenderOptions options;
  options.blockFrames = config.blockFrames;
  // About 10 ms per plotted point, fewer points for long files.
  options.windowSeconds =
      std::max(0.01, static_cast<double>(std::max<int64_t>(0, source->frames())) / rate / 4000);
  // Both callbacks hold references to locals of this function, which is fine as Render calls them
  // only before it returns.
  options.sink = [&](const float* samples, std::size_t frames) { sink.Write(samples, frames); };
  options.progress = [&](int64_t done) { progress.Update(done); };
  const RenderResult result = Render(core, *source, options);
  // Clears the bar before the summary is printed, so the two do not share a terminal line.
  progress.Finish();

  if (!plot.empty()) {
    const std::string title = (demo ? std::string("orvo demo") : config.input) + " through " +
                              dsp;
    WritePlot(plot, result.windows, title);
  }
  // Finished after the plot, so if WritePlot throws, the sink is never finished and the run ends
  // with an error.
  sink.Finish();

  std::printf("input peak: %s\n", Dbfs(result.inputPeak).c_str());
  std::printf("output peak: %s\n", Dbfs(result.outputPeak).c_str());
  // Without frames cellMin still holds the largest float that Render starts from, which is no
  // measurement and must not be turned into decibels.
  if (result.frames > 0) {
    std::printf("deepest gain reduction: %.2f dB\n", kit::GainReductionDb(result.cellMin));
  } else {
    std::printf("deepest gain reduction: none (no frames)\n");
  }
  std::printf("wrote %s (%s, %d channel%s, %d Hz, %.3f s)\n", output.c_str(),
              DescribeFormat(format).c_str(), source->channels(),
              source->channels() == 1 ? "" : "s", rate, static_cast<double>(result.frames) / rate);
  if (!plot.empty()) std::printf("wrote %s\n", plot.c_str());
  return 0;
}

}  // namespace

// Exit codes are 0 for success, 2 for a usage mistake and 1 for other failures, PresetError among
// them. UsageError has to be caught first: it derives from std::exception, whose handler would
// otherwise take it and drop the --help hint.
int main(int argc, char** argv) {
  try {
    return Run(ParseCommandLine(argc, argv));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, e.what(), kProgram);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return 1;
  }
}

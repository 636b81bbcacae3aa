// orvo-render end to end: files in, files out, through the real program and
// the real deliverables. Every expectation is worked out here from the
// inputs (signal peaks, sample-by-sample relations, libsndfile's own
// verdicts), never taken from an earlier run.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kit/processor.h"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The deliverables of each word size; the renderer loads those of its own,
// which is the test's own too.
const std::vector<std::string> k32BitDeliverables = {
    "dsp_pentium4", "dsp_generic_multicore", "dsp_athlon4", "dsp_athlon", "dsp_generic"};
const std::vector<std::string> k64BitDeliverables = {"dsp_x86_64"};
constexpr bool k64BitProcess = sizeof(void*) == 8;
#if defined(__aarch64__)
// No deliverable of another word size is built for ARM.
const std::vector<std::string> kOwnDeliverables = {"dsp_aarch64"};
const std::vector<std::string> kOtherDeliverables = {};
#else
const std::vector<std::string>& kOwnDeliverables =
    k64BitProcess ? k64BitDeliverables : k32BitDeliverables;
const std::vector<std::string>& kOtherDeliverables =
    k64BitProcess ? k32BitDeliverables : k64BitDeliverables;
#endif

// `samples` holds info.frames * info.channels values once a file has been read. It stays empty
// when the file could not be opened.
struct Audio {
  SF_INFO info{};
  std::vector<float> samples;  // interleaved
  // The absolute value makes a negative excursion count like a positive one. Without samples the
  // result is 0, which Dbfs turns into minus infinity.
  float Peak() const {
    float p = 0.0f;
    for (float s : samples) p = std::max(p, std::fabs(s));
    return p;
  }
};

// A file that cannot be opened or is cut short is recorded as a non-fatal failure, since gtest's
// ASSERT macros cannot be used in a function that returns a value. The caller goes on with what
// there is, so the tests also check sizes or peaks.
Audio ReadAudio(const fs::path& path) {
  Audio audio;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &audio.info);
  if (file == nullptr) {
    ADD_FAILURE() << path << ": " << sf_strerror(nullptr);
    return audio;
  }
  audio.samples.resize(static_cast<std::size_t>(audio.info.frames * audio.info.channels));
  // libsndfile scales integer formats to the range -1 to 1 when reading as float, so 16-bit,
  // 24-bit and float files can be compared on one scale. A 16-bit 32767 comes back as 32767/32768,
  // about 0.99997.
  const sf_count_t got = sf_readf_float(file, audio.samples.data(), audio.info.frames);
  EXPECT_EQ(got, audio.info.frames) << path;
  sf_close(file);
  return audio;
}

// `samples` is interleaved and its size should be a multiple of `channels`, because the division
// into frames drops a remainder. A failed ASSERT here leaves only this helper: the calling test is
// marked failed but runs on.
void WriteAudio(const fs::path& path, int format, int channels, int rate,
                const std::vector<float>& samples) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = rate;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
  ASSERT_EQ(sf_writef_float(file, samples.data(), frames), frames);
  sf_close(file);
}

// Two seconds of programme: tones that alternate between quiet (-30 dBFS)
// and loud (-3 dBFS) every half second, different in each channel, so that
// the compressor has both something to leave alone and something to hold.
std::vector<float> Programme(int channels, int rate, double seconds = 2.0) {
  // Two seconds at 44100 Hz make 88200 frames, and twice as many floats in stereo. Calls that pass
  // 0.5 seconds or less get only the quiet level, as the first loud stretch starts at 0.5 s.
  const int frames = static_cast<int>(seconds * rate);
  std::vector<float> out(static_cast<std::size_t>(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    // The index of the half second decides: t = 0.3 gives 0 (quiet), t = 0.6 gives 1 (loud), t =
    // 1.2 gives 2 (quiet again).
    const bool loud = static_cast<int>(t / 0.5) % 2 == 1;
    // -3 dB comes to about 0.708 and -30 dB to about 0.032 of full scale.
    const double level = std::pow(10.0, (loud ? -3.0 : -30.0) / 20.0);
    for (int c = 0; c < channels; ++c) {
      // Channel 0 gets 220 Hz, channel 1 gets 443 Hz and channel 2 gets 666 Hz. The extra 3 Hz per
      // channel keeps them from being exact multiples, so swapped or mixed channels would not
      // match.
      const double f = 220.0 * (c + 1) + 3.0 * c;
      // The weights 0.7 and 0.3 add up to 1, so a sample never exceeds `level` and an integer file
      // written from it does not clip. The factor 3.01 rather than 3 lets the upper tone drift
      // against the lower one, so the waveform does not simply repeat.
      out[static_cast<std::size_t>(i) * channels + c] = static_cast<float>(
          level * (0.7 * std::sin(2 * kPi * f * t) + 0.3 * std::sin(2 * kPi * 3.01 * f * t)));
    }
  }
  return out;
}

// Bit for bit, not merely equal as numbers (and without printing a whole
// file on failure). The files themselves may differ: a float WAV's PEAK
// chunk carries the time it was written.
bool SameBits(const Audio& a, const Audio& b) {
  // The sizes are compared first so that memcmp cannot run past the shorter buffer. Comparing
  // bytes tells 0.0 from -0.0, which == on floats would not.
  return a.samples.size() == b.samples.size() &&
         std::memcmp(a.samples.data(), b.samples.data(), a.samples.size() * sizeof(float)) == 0;
}

// Full scale, 1.0, is 0 dBFS; half of it, 0.5, is about -6.02. The argument must not be negative.
double Dbfs(double peak) { return 20.0 * std::log10(peak); }

struct Result {
  // Stays -1, which no exit code can be, until Run fills it in.
  int status = -1;
  std::string out;
  std::string err;
};

// Makes one shell word of any string. A quote inside closes the quoted part, adds an escaped quote
// and opens it again, so it's becomes 'it'\''s'. An empty string becomes '', so it still reaches
// the program as an argument instead of vanishing.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Binary mode and a length-carrying string keep zero bytes, which the PNG check needs. A file that
// does not exist reads as an empty string without a failure of its own.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test works in a directory of its own, so that it can tell exactly
// which files a run left behind.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique letters over the X's in place, so it needs a writable buffer, and
    // `pattern` holds the real name afterwards.
    std::string pattern = (fs::temp_directory_path() / "orvo-render-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // As a program finds itself there: symbolic links resolved.
    dir_ = fs::canonical(pattern);
    // The logs lie beside the test's directory, not in it. Otherwise the captured output would
    // turn up in Files() and break the tests that compare the exact set of files.
    logs_ = dir_.string() + ".logs";
    fs::create_directory(logs_);
  }
  void TearDown() override {
    // The overloads taking an error_code do not throw on a file system error, so a failed clean-up
    // does not fail the test. They also cope with paths left empty when SetUp stopped early.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
    fs::remove_all(logs_, ignored);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  // A program of this tree as a command: under the tree's emulator where the
  // tree is for another processor (the shell that runs it is the machine's).
  static std::string Emulated(const std::string& program) {
    const std::string emulator = ORVO_EMULATOR;
    return (emulator.empty() ? "" : Quote(emulator) + " ") + Quote(program);
  }

  // Runs orvo-render, the built one or a copy, in the test's directory.
  Result Render(const std::vector<std::string>& args) { return Run(ORVO_RENDER, args); }
  Result Run(const fs::path& program, const std::vector<std::string>& args) {
    std::string command = "cd " + Quote(dir_.string()) + " && " + Emulated(program.string());
    for (const auto& a : args) {
      command += ' ';
      command += Quote(a);
    }
    command += " >" + Quote((logs_ / "out").string()) + " 2>" + Quote((logs_ / "err").string());
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + (WIFSIGNALED(raw) ? WTERMSIG(raw) : 0);
    r.out = Slurp(logs_ / "out");
    r.err = Slurp(logs_ / "err");
    return r;
  }

  // Unlike the arguments of Run, `command` goes to the shell as it is, so that redirections work;
  // callers quote whatever needs it. A non-zero exit fails the test but returns only from this
  // helper.
  void Shell(const std::string& command) {
    const std::string full = "cd " + Quote(dir_.string()) + " && " + command;
    ASSERT_EQ(std::system(full.c_str()), 0) << full;
  }

  // Lists the top level only, and directories count as names too. Being a set, it can be compared
  // with == whatever order the file system returns.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  fs::path dir_;
  fs::path logs_;
};

// A figure the summary prints, e.g. "output peak: -3.21 dBFS".
double Reported(const std::string& out, const std::string& what) {
  // `what` becomes part of the regular expression, so it should hold plain words. The final " d"
  // matches the start of both dB and dBFS, so levels and gain reductions can be read alike.
  const std::regex line(what + ": (-?[0-9.]+|-inf) d");
  std::smatch m;
  if (!std::regex_search(out, m, line)) {
    ADD_FAILURE() << "no '" << what << "' in:\n" << out;
    // Comparisons with NaN are false, so the caller's EXPECT_NEAR or EXPECT_GT fails too rather
    // than passing on a made-up figure.
    return NAN;
  }
  return m[1] == "-inf" ? -INFINITY : std::stod(m[1]);
}

// The 1-based number of the first line of `text` matching `pattern`.
int LineOf(const std::string& text, const std::string& pattern) {
  // The text is searched line by line, so ^ and $ in `pattern` stand for the ends of each line.
  // Only the first match counts, even if later lines match as well.
  const std::regex re(pattern);
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    if (std::regex_search(line, re)) return n;
  }
  ADD_FAILURE() << "no line matches " << pattern;
  return -1;
}

// Float files store the samples without rounding to integers or clipping, which the bit for bit
// comparisons rely on.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// ------------------------------------------------------------ formats

struct FormatCase {
  // Used as the suffix of the test's name, so it may hold only letters, digits and underscores and
  // must differ from case to case.
  const char* name;
  const char* file;
  int format;
  int channels;
  int rate;
};

// gtest finds this by argument type and prints the name in messages instead of the bytes of the
// struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class RenderFormats : public RenderTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(RenderFormats, OutputKeepsTheInputsFormatAndIsProcessed) {
  const FormatCase& c = GetParam();
  const std::vector<float> input = Programme(c.channels, c.rate);
  WriteAudio(Path(c.file), c.format, c.channels, c.rate, input);
  // Reading the file back gives the samples after rounding to the file's word length. The renderer
  // gets just those, so the peaks below are compared with them and not with `input`.
  const Audio in = ReadAudio(Path(c.file));

  const Result r = Render({c.file, "-o", std::string("out-") + c.file});
  ASSERT_EQ(r.status, 0) << r.err;
  // The exact set shows that the run left no temporary or extra file behind.
  EXPECT_EQ(Files(), (std::set<std::string>{c.file, std::string("out-") + c.file}));

  const Audio out = ReadAudio(Path(std::string("out-") + c.file));
  EXPECT_EQ(out.info.format, c.format);
  EXPECT_EQ(out.info.channels, c.channels);
  EXPECT_EQ(out.info.samplerate, c.rate);
  EXPECT_EQ(out.info.frames, in.info.frames);

  // Not silent, and not the input: the loud half-seconds are 17 dB over the
  // default threshold, so the cell must pull them down.
  EXPECT_GT(out.Peak(), 0.05f);
  // Asks for a drop of at least 1 dB, so a render that merely copies the input fails here even
  // though it is not silent.
  EXPECT_LT(Dbfs(out.Peak()), Dbfs(in.Peak()) - 1.0);

  // The summary agrees with the files (the input meter sees the input plus
  // noise at 1e-8).
  EXPECT_NEAR(Reported(r.out, "input peak"), Dbfs(in.Peak()), 0.01);
  // 0.01 dB leaves room for the rounding of a figure printed with two decimals, which is at most
  // 0.005.
  EXPECT_NEAR(Reported(r.out, "output peak"), Dbfs(out.Peak()), 0.01);
  EXPECT_GT(Reported(r.out, "deepest gain reduction"), 1.0);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RenderFormats,
    ::testing::Values(FormatCase{"Wav16Stereo", "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
                      FormatCase{"Flac24Stereo", "in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 96000},
                      FormatCase{"FloatWavMono", "mono.wav", kFloatWav, 1, 48000},
                      FormatCase{"Aiff16Stereo", "in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2, 22050}),
    [](const auto& info) { return std::string(info.param.name); });

// Integer outputs clip at full scale instead of wrapping round: wherever the
// same render in float goes past full scale, the 16-bit one sits at full
// scale with the same sign.
TEST_F(RenderTest, IntegerOutputClipsRatherThanWraps) {
  const std::vector<float> input = Programme(2, 44100, 1.0);
  WriteAudio(Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, input);
  // The float input is made from the samples of the 16-bit file, not from `input`. Both renders
  // thus start from identical numbers and differ only in how the output is stored.
  WriteAudio(Path("in-float.wav"), kFloatWav, 2, 44100, ReadAudio(Path("in.wav")).samples);
  // 20 dB is a factor of 10, enough to lift the second, loud half of this one-second programme
  // beyond full scale even after compression.
  ASSERT_EQ(Render({"in.wav", "--output-gain", "20", "-o", "out.wav"}).status, 0);
  ASSERT_EQ(Render({"in-float.wav", "--output-gain", "20", "-o", "out-float.wav"}).status, 0);
  const Audio pcm = ReadAudio(Path("out.wav"));
  const Audio wide = ReadAudio(Path("out-float.wav"));
  ASSERT_EQ(pcm.samples.size(), wide.samples.size());
  int over = 0;
  for (std::size_t i = 0; i < wide.samples.size(); ++i) {
    if (std::fabs(wide.samples[i]) <= 1.0f) continue;
    ++over;
    // Multiplying by the sign of the float sample folds both directions into one check. A clipped
    // 32767 gives 0.99997 and a clipped -32768 gives 1.0, and both pass; a wrapped sample would
    // have the wrong sign or be too small.
    ASSERT_GT(pcm.samples[i] * std::copysign(1.0f, wide.samples[i]), 0.999f) << "sample " << i;
  }
  // Without this the loop could skip every sample and the test would pass having checked nothing.
  EXPECT_GT(over, 100) << "the gain should drive the loud half-second past full scale";
}

// ------------------------------------------------------------ host loop

TEST_F(RenderTest, BlockSizeDoesNotChangeTheOutput) {
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100));
  ASSERT_EQ(Render({"in.wav", "-o", "ref.wav"}).status, 0);
  const Audio ref = ReadAudio(Path("ref.wav"));
  // The file has 88200 frames. Blocks of 4096 leave a last one of 2184 frames, a block of 100000
  // is longer than the whole file, and 1 makes each frame a call of its own. State carried wrongly
  // from block to block would show as different bits.
  for (const char* block : {"1", "7", "4096", "100000"}) {
    const std::string name = std::string("b") + block + ".wav";
    const Result r = Render({"in.wav", "--block", block, "-o", name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameBits(ReadAudio(Path(name)), ref)) << "--block " << block;
  }
}

TEST_F(RenderTest, EveryDeliverableRendersTheSameWithinRounding) {
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100));
  ASSERT_EQ(Render({"in.wav", "--dsp", kOwnDeliverables.front(), "-o", "ref.wav"}).status, 0);
  const Audio ref = ReadAudio(Path("ref.wav"));
  ASSERT_GT(ref.Peak(), 0.05f);
  // Index 0 is the reference itself. With a single deliverable, as on 64 bits, the loop has
  // nothing to do and the test only shows that the named render works.
  for (std::size_t d = 1; d < kOwnDeliverables.size(); ++d) {
    const std::string& dsp = kOwnDeliverables[d];
    const std::string name = dsp + ".wav";
    const Result r = Render({"in.wav", "--dsp", dsp, "-o", name});
    ASSERT_EQ(r.status, 0) << r.err;
    const Audio out = ReadAudio(Path(name));
    ASSERT_EQ(out.samples.size(), ref.samples.size());
    double worst = 0.0;
    for (std::size_t i = 0; i < ref.samples.size(); ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(out.samples[i]) - ref.samples[i]));
    }
    // Different instruction sets may round differently, so bits are not compared here. The bound
    // of 1e-5 lies at -100 dBFS.
    EXPECT_LT(worst, 1e-5) << dsp;
  }
}

// ------------------------------------------------------------ which deliverable, from where

// The file a run says it loaded.
fs::path Loaded(const Result& r) {
  std::smatch m;
  // The dot does not match a line break, so the group takes the rest of that line, including any
  // spaces in the path.
  if (!std::regex_search(r.out, m, std::regex("deliverable: (.*)\n"))) {
    ADD_FAILURE() << "no 'deliverable:' in:\n" << r.out << r.err;
    return {};
  }
  return m[1].str();
}

// The kit's rule is tested on its own; here the renderer must follow it.
TEST_F(RenderTest, AutoIsTheDefaultAndLoadsTheDeliverableTheKitPicks) {
  const std::string picked = orvo::kit::PickDeliverableForThisProcess();
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100));
  const Result named = Render({"in.wav", "--dsp", picked, "-o", "named.wav"});
  ASSERT_EQ(named.status, 0) << named.err;
  const Audio reference = ReadAudio(Path("named.wav"));
  ASSERT_GT(reference.Peak(), 0.05f);
  // equivalent() asks whether both paths lead to the same file, so a different spelling, for
  // instance through a symbolic link or "..", does not matter.
  EXPECT_TRUE(fs::equivalent(Loaded(named), fs::path(ORVO_DELIVERABLES_DIR) / (picked + ".so")))
      << Loaded(named);

  // Once without --dsp and once with auto. Both write out.wav, so it is read before the next run
  // replaces it; the argument count, 3 or 5, tells in a message which of the two failed.
  for (const auto& args : {std::vector<std::string>{"in.wav", "-o", "out.wav"},
                           std::vector<std::string>{"in.wav", "--dsp", "auto", "-o", "out.wav"}}) {
    const Result r = Render(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Loaded(r), Loaded(named)) << args.size();
    EXPECT_TRUE(SameBits(ReadAudio(Path("out.wav")), reference)) << args.size();
  }
}

struct BadDsp {
  std::string name;
  std::string dsp;
  std::string says;  // besides the name and the valid choices
};

void PrintTo(const BadDsp& c, std::ostream* os) { *os << c.name; }

class BadDspNames : public RenderTest, public ::testing::WithParamInterface<BadDsp> {};

TEST_P(BadDspNames, AreRefusedListingTheChoices) {
  const BadDsp& c = GetParam();
  // No input is named, which with a good --dsp would ask for the demo. The empty directory at the
  // end therefore shows that the name is refused before any output is begun.
  const Result r = Render({"--dsp", c.dsp, "-o", "out.wav"});
  // 2 marks a mistake on the command line; a deliverable that is valid but not found ends with 1,
  // as WithoutDeliverablesItFailsSayingWhereItLooked expects.
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("--dsp"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.dsp), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("auto"), std::string::npos) << r.err;
  for (const auto& name : kOwnDeliverables) EXPECT_NE(r.err.find(name), std::string::npos) << name;
  EXPECT_TRUE(Files().empty());
}

std::vector<BadDsp> BadDspCases() {
  std::vector<BadDsp> cases = {
      {"Unknown", "dsp_unknown", "unknown"},
      {"Empty", "", "unknown"},
      {"CaseMatters", "AUTO", "unknown"},
      {"FileNameRatherThanName", kOwnDeliverables.front() + ".so", "unknown"},
  };
  // A real deliverable, but one this process cannot load.
  for (const auto& other : kOtherDeliverables) {
    // The message must state the word size of the refused deliverable, not that of the process: a
    // 64-bit process is told "32-bit". That makes five extra cases on 64 bits and one on 32.
    cases.push_back({"OtherWordSize_" + other, other, k64BitProcess ? "32-bit" : "64-bit"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadDspNames, ::testing::ValuesIn(BadDspCases()),
                         [](const auto& info) { return info.param.name; });

// A renderer and deliverables copied out of the build, to see what the copy
// finds on its own.
class RenderCopyTest : public RenderTest {
 protected:
  // orvo-render copied to `program` (relative to the test's directory) and
  // this word size's deliverables to `libraries`.
  fs::path Place(const fs::path& program, const std::optional<fs::path>& libraries) {
    // copy_file does not create directories, so the parents have to exist first. It also reports
    // an error if the target is there already, so a test can place a given program only once.
    fs::create_directories(Path(program).parent_path());
    fs::copy_file(ORVO_RENDER, Path(program));
    // Without `libraries` the program is copied alone, for the test of what it says when it finds
    // nothing.
    if (libraries) {
      fs::create_directories(Path(*libraries));
      for (const auto& name : kOwnDeliverables) {
        fs::copy_file(fs::path(ORVO_DELIVERABLES_DIR) / (name + ".so"),
                      Path(*libraries) / (name + ".so"));
      }
    }
    return Path(program);
  }

  // The copy renders the input as the built renderer does, from the copied
  // deliverable.
  void ExpectRendersFrom(const fs::path& program, const fs::path& libraries) {
    const std::string picked = orvo::kit::PickDeliverableForThisProcess();
    WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100, 0.5));
    // The built renderer gets the picked name outright while the copy below is left to choose.
    // Equal bits then mean that the copy chose the same one and rendered alike.
    ASSERT_EQ(Render({"in.wav", "--dsp", picked, "-o", "built.wav"}).status, 0);
    const Result r = Run(program, {"in.wav", "-o", "copy.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The audio alone could not tell the copied library from the build's own, since they are
    // identical; the reported path does.
    EXPECT_TRUE(fs::equivalent(Loaded(r), Path(libraries) / (picked + ".so"))) << Loaded(r);
    EXPECT_TRUE(SameBits(ReadAudio(Path("copy.wav")), ReadAudio(Path("built.wav"))));
  }
};

TEST_F(RenderCopyTest, InstalledLayoutNeedsNoLibDir) {
  const fs::path program = Place("prefix/bin/orvo-render", fs::path("prefix/lib/orvo"));
  ExpectRendersFrom(program, "prefix/lib/orvo");
}

// The whole build tree moved: the renderer and the deliverables keep their
// places relative to each other and to nothing else.
TEST_F(RenderCopyTest, MovedBuildTreeFindsItsOwnDeliverables) {
  const fs::path render = fs::path(ORVO_RENDER).parent_path();
  // Normalised so that "." and ".." are gone, because the loop below compares the two paths
  // component by component as text.
  const fs::path libraries = fs::path(ORVO_DELIVERABLES_DIR).lexically_normal();
  fs::path top;
  // Collects the leading components both paths share. With /b/tools as the renderer's directory
  // and /b/dsp as the libraries', `top` becomes /b, and the copies go to tree/tools/orvo-render
  // and tree/dsp.
  for (auto r = render.begin(), l = libraries.begin();
       r != render.end() && l != libraries.end() && *r == *l; ++r, ++l) {
    top /= *r;
  }
  const fs::path movedLibraries = "tree" / libraries.lexically_relative(top);
  const fs::path program =
      Place("tree" / render.lexically_relative(top) / "orvo-render", movedLibraries);
  ExpectRendersFrom(program, movedLibraries);
}

TEST_F(RenderCopyTest, WithoutDeliverablesItFailsSayingWhereItLooked) {
  const fs::path program = Place("prefix/bin/orvo-render", std::nullopt);
  // The way from the renderer's directory to the deliverables in the build, for example ../dsp.
  // Applied to prefix/bin below, it gives the second place where the copy should look.
  const fs::path buildLayout = fs::path(ORVO_DELIVERABLES_DIR)
                                   .lexically_normal()
                                   .lexically_relative(fs::path(ORVO_RENDER).parent_path());
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100, 0.2));
  const Result r = Run(program, {"in.wav", "-o", "out.wav"});
  EXPECT_EQ(r.status, 1) << r.err;
  const std::string picked = orvo::kit::PickDeliverableForThisProcess();
  EXPECT_NE(r.err.find(picked + ".so"), std::string::npos) << r.err;
  // The installed layout first, then the build's.
  const std::string installed = Path("prefix/lib/orvo").string();
  std::string build = (Path("prefix/bin") / buildLayout).lexically_normal().string();
  // Normalising keeps a trailing slash if the configured directory had one, and the message is
  // searched for the path without it.
  if (build.size() > 1 && build.back() == '/') build.pop_back();
  // The space after the path makes sure that the whole directory was found and not the beginning
  // of a longer one.
  const auto first = r.err.find(installed + " ");
  const auto second = r.err.find(build + " ");
  EXPECT_NE(first, std::string::npos) << installed << " in: " << r.err;
  EXPECT_NE(second, std::string::npos) << build << " in: " << r.err;
  // npos is the largest value, so a missing second path would satisfy this comparison; the two
  // checks before it rule that out.
  EXPECT_LT(first, second) << r.err;
  EXPECT_NE(r.err.find("--lib-dir"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.wav")));
}

TEST_F(RenderCopyTest, LibDirOverridesTheSearch) {
  const fs::path program = Place("prefix/bin/orvo-render", fs::path("prefix/lib/orvo"));
  // Exists but holds no library, so the failures below come from the search in it and not from a
  // missing directory.
  fs::create_directory(Path("empty"));
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100, 0.2));

  // An empty directory fails, though the installed deliverables are there.
  Result r = Run(program, {"in.wav", "--lib-dir", "empty", "-o", "out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("empty"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(std::string(orvo::kit::PickDeliverableForThisProcess()) + ".so"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(Path("out.wav")));

  // A named deliverable is looked for there too.
  r = Run(program, {"in.wav", "--lib-dir", "empty", "--dsp", kOwnDeliverables.back(), "-o",
                    "out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find(kOwnDeliverables.back() + ".so"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.wav")));

  // And the build's directory is taken over the installed one.
  r = Run(program, {"in.wav", "--lib-dir", ORVO_DELIVERABLES_DIR, "-o", "out.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Only the directory is compared, as the file in it depends on what auto picks on this machine.
  EXPECT_TRUE(fs::equivalent(Loaded(r).parent_path(), ORVO_DELIVERABLES_DIR)) << Loaded(r);
}

// ------------------------------------------------------------ presets

TEST_F(RenderTest, DumpedPresetRendersBitForBitLikeItsControls) {
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100));
  const std::vector<std::string> controls = {
      "--peak-reduction", "60", "--ratio", "8", "--detector", "blend", "--blend-amount", "0.3",
      "--colour", "0.4", "--emphasis", "6", "--drive", "0.5", "--hum", "60", "--hum-level", "-60",
      "--noise-level", "-90", "--limit-bass", "--limit-treble", "--output-gain", "2"};
  // Takes the arguments by value and appends the controls to that copy, so the dump and the direct
  // render get exactly the same settings.
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), controls.begin(), controls.end());
    return args;
  };
  // The dump is given the input as well: a preset carries a sample rate, and one that differs from
  // the input's is refused, as the OtherSampleRate case checks.
  ASSERT_EQ(Render(with({"in.wav", "--dump-preset", "p.toml"})).status, 0);
  ASSERT_EQ(Render(with({"in.wav", "-o", "controls.wav"})).status, 0);
  const Result r = Render({"in.wav", "--preset", "p.toml", "-o", "preset.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Audio controlled = ReadAudio(Path("controls.wav"));
  ASSERT_GT(controlled.Peak(), 0.05f);
  // This holds only if the numbers that shape the sound survive being written as text and read
  // back without losing a bit.
  EXPECT_TRUE(SameBits(ReadAudio(Path("preset.wav")), controlled));

  // The controls matter: the defaults sound different.
  ASSERT_EQ(Render({"in.wav", "-o", "default.wav"}).status, 0);
  EXPECT_FALSE(SameBits(ReadAudio(Path("default.wav")), controlled));
}

TEST_F(RenderTest, EditedPresetFieldsAct) {
  const std::vector<float> input = Programme(2, 44100);
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, input);
  ASSERT_EQ(Render({"in.wav", "--dump-preset", "p.toml"}).status, 0);
  ASSERT_EQ(Render({"in.wav", "--preset", "p.toml", "-o", "plain.wav"}).status, 0);
  const Audio plain = ReadAudio(Path("plain.wav"));
  const std::string original = Slurp(Path("p.toml"));
  // The defaults add neither hum nor noise and leave the saturation off, so
  // the output gain is the last factor and the bypass the only way the input
  // reaches the output.
  ASSERT_EQ(LineOf(original, "^outputGain = 1\\.0$"), LineOf(original, "^outputGain = "));

  Shell("sed 's/^outputGain = .*/outputGain = 0.5/' p.toml > half.toml");
  Shell("sed 's/^bypass = 0$/bypass = 1/' p.toml > bypass.toml");
  // sed succeeds even when nothing matches, so this catches an edit that missed because the
  // preset's wording changed.
  ASSERT_NE(Slurp(Path("half.toml")), original);
  ASSERT_NE(Slurp(Path("bypass.toml")), original);

  ASSERT_EQ(Render({"in.wav", "--preset", "half.toml", "-o", "half.wav"}).status, 0);
  const Audio half = ReadAudio(Path("half.wav"));
  ASSERT_EQ(half.samples.size(), plain.samples.size());
  for (std::size_t i = 0; i < plain.samples.size(); ++i) {
    // Exact equality is possible because multiplying by 0.5 changes only the exponent of an
    // ordinary float. It depends on the gain being the last factor; anything nonlinear after it
    // would break the relation.
    ASSERT_EQ(half.samples[i], 0.5f * plain.samples[i]) << "sample " << i;
  }

  ASSERT_EQ(Render({"in.wav", "--preset", "bypass.toml", "-o", "bypass.wav"}).status, 0);
  const Audio bypass = ReadAudio(Path("bypass.wav"));
  ASSERT_EQ(bypass.samples.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // Not exact, because the noise of 1e-8 added to the input may remain in the bypassed signal;
    // 1e-7 leaves room for it.
    ASSERT_NEAR(bypass.samples[i], input[i], 1e-7) << "sample " << i;
  }
}

// Each case edits a preset dumped in the same test, so the patterns depend on the wording of the
// dump but not on fixed line numbers.
struct BadPreset {
  const char* name;
  const char* sed;        // turns the good preset into the bad one
  const char* linePattern;  // the line the message must name, in the good preset
  int lineOffset;         // from that line to the offending one in the bad preset
  // Pieces of text that must all occur in the message. Empty for the syntax error, where only the
  // file and line are checked.
  std::vector<std::string> mentions;
};

void PrintTo(const BadPreset& c, std::ostream* os) { *os << c.name; }

class BadPresets : public RenderTest, public ::testing::WithParamInterface<BadPreset> {};

TEST_P(BadPresets, AreRefusedNamingFileLineAndField) {
  const BadPreset& c = GetParam();
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100, 0.2));
  ASSERT_EQ(Render({"in.wav", "--dump-preset", "good.toml"}).status, 0);
  const std::string good = Slurp(Path("good.toml"));
  // The script is put between single quotes, so it cannot contain one itself; double quotes, as in
  // StringForAFloat, are fine.
  Shell(std::string("sed '") + c.sed + "' good.toml > bad.toml");
  ASSERT_NE(Slurp(Path("bad.toml")), good) << "the edit changed nothing";
  // The line is looked up in the good preset because the bad one may no longer have it:
  // MissingField deletes the line and expects the header of its table, which lies above and so
  // keeps its number.
  const int line = LineOf(good, c.linePattern) + c.lineOffset;

  const Result r = Render({"in.wav", "--preset", "bad.toml", "-o", "out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("bad.toml:" + std::to_string(line) + ":"), std::string::npos)
      << "expected line " << line << " in: " << r.err;
  for (const auto& m : c.mentions) EXPECT_NE(r.err.find(m), std::string::npos) << m << " in: " << r.err;
  EXPECT_EQ(Files(), (std::set<std::string>{"in.wav", "good.toml", "bad.toml"}));
}

// The 0,/pattern/ address in BooleanInAnInlineTable limits sed to the first "split" line, which is
// also the one LineOf finds. Without it every such line would change. That address and the
// one-line form of the "a" command are GNU sed's.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPresets,
    ::testing::Values(
        BadPreset{"SyntaxError", "s/^outputGain = .*/outputGain = = 1/", "^outputGain = ", 0, {}},
        BadPreset{"UnknownField", "/^\\[parameters.inputSection\\]/a c3 = 1.0",
                  "^\\[parameters.inputSection\\]", 1, {"unknown", "parameters.inputSection.c3"}},
        BadPreset{"StringForAFloat", "s/^outputGain = .*/outputGain = \"loud\"/", "^outputGain = ",
                  0, {"parameters.outputGain", "string"}},
        BadPreset{"FloatForASwitch", "s/^bypass = .*/bypass = 0.5/", "^bypass = ", 0,
                  {"parameters.bypass", "integer"}},
        BadPreset{"BooleanInAnInlineTable", "0,/^split = /s/^split = { c0 = [^,]*/split = { c0 = true/",
                  "^split = ", 0, {"parameters.bandCompA.split.c0"}},
        BadPreset{"ShortTable", "s/^timingPoints = .*/timingPoints = [ 1.0, 0.5 ]/",
                  "^timingPoints = ", 0, {"timingTables.timingPoints", "12", "found 2"}},
        BadPreset{"ShortStore", "s/^filterStore = .*/filterStore = [ 0.0, 0.0 ]/",
                  "^filterStore = ", 0, {"state.filterStore", "44"}},
        BadPreset{"MissingField", "/^gainC3 = /d", "^\\[parameters\\]$", 0,
                  {"missing", "parameters.gainC3"}},
        BadPreset{"OtherSampleRate", "s/^sampleRate = .*/sampleRate = 48000.0/", "^sampleRate = ",
                  0, {"sampleRate", "48000", "44100"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RenderTest, ControlsAndPresetTogetherAreRefused) {
  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100, 0.2));
  ASSERT_EQ(Render({"in.wav", "--dump-preset", "p.toml"}).status, 0);
  const Result r = Render({"in.wav", "--preset", "p.toml", "--ratio", "3", "-o", "out.wav"});
  EXPECT_NE(r.status, 0);
  // The message has to name the control that clashes with the preset, not only say that something
  // is wrong.
  EXPECT_NE(r.err.find("--ratio"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(Path("out.wav")));
}

// ------------------------------------------------------------ bad inputs

TEST_F(RenderTest, GarbageInputGivesLibsndfilesReason) {
  {
    // The inner block closes the stream, so all bytes are on disk before libsndfile opens the
    // file.
    std::ofstream garbage(Path("garbage.wav"), std::ios::binary);
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
      // A fixed seed gives the same bytes on each run, so libsndfile's reason does not vary. The
      // top byte is used because the low bits of such a generator repeat after short periods.
      x = x * 1664525u + 1013904223u;
      garbage.put(static_cast<char>(x >> 24));
    }
  }
  SF_INFO info{};
  ASSERT_EQ(sf_open(Path("garbage.wav").c_str(), SFM_READ, &info), nullptr);
  // With a null handle libsndfile tells why the last open failed, so this must be read before any
  // other file is opened.
  const std::string reason = sf_strerror(nullptr);

  const Result r = Render({"garbage.wav", "-o", "out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("garbage.wav"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(reason), std::string::npos) << "expected '" << reason << "' in " << r.err;
  EXPECT_EQ(Files(), std::set<std::string>{"garbage.wav"});
}

TEST_F(RenderTest, ThreeChannelsAreRefused) {
  // libsndfile handles three channels without trouble, so the refusal has to come from the
  // renderer itself.
  WriteAudio(Path("three.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 44100, Programme(3, 44100, 0.2));
  const Result r = Render({"three.wav", "-o", "out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("three.wav"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("3 channels"), std::string::npos) << r.err;
  EXPECT_EQ(Files(), std::set<std::string>{"three.wav"});
}

TEST_F(RenderTest, MissingInputAndUnwritableOutputFailCleanly) {
  Result r = Render({"absent.wav", "-o", "out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("absent.wav"), std::string::npos) << r.err;

  WriteAudio(Path("in.wav"), kFloatWav, 2, 44100, Programme(2, 44100, 0.2));
  // The directory does not exist, so the output cannot be created although the input is good. The
  // message must name the path as it was given.
  r = Render({"in.wav", "-o", "no-such-dir/out.wav"});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("no-such-dir/out.wav"), std::string::npos) << r.err;
  EXPECT_EQ(Files(), std::set<std::string>{"in.wav"});
}

// ------------------------------------------------------------ demo and plot

void ExpectPng(const fs::path& path) {
  const std::string bytes = Slurp(path);
  // The checks below read up to byte 24: an 8-byte signature, the 4-byte length and 4-byte name of
  // the first chunk, then width and height with 4 bytes each. Stopping here keeps those reads
  // inside the string.
  ASSERT_GT(bytes.size(), 24u) << path;
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  auto be32 = [&](std::size_t at) {
    uint32_t v = 0;
    // PNG stores numbers with the highest byte first, so 00 00 03 20 gives 3 * 256 + 32 = 800. The
    // cast to unsigned char keeps bytes from 128 up from being sign-extended and spoiling the
    // higher bits.
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  EXPECT_GE(be32(16), 400u);  // width
  EXPECT_GE(be32(20), 300u);  // height
  // A drawn plot, not an empty canvas: it compresses to more than a blank one.
  EXPECT_GT(bytes.size(), 10000u);
}

TEST_F(RenderTest, DemoWritesAWavAndAPlot) {
  // No arguments at all ask for the demo, which writes under its default names into the current
  // directory, here the test's own.
  const Result r = Render({});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(), (std::set<std::string>{"orvo-demo.wav", "orvo-demo.png"}));

  const Audio demo = ReadAudio(Path("orvo-demo.wav"));
  EXPECT_EQ(demo.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  EXPECT_EQ(demo.info.channels, 2);
  EXPECT_EQ(demo.info.samplerate, 48000);
  // At least three seconds; the exact length is left open.
  EXPECT_GE(demo.info.frames, 3 * 48000);
  EXPECT_GT(demo.Peak(), 0.1f);
  EXPECT_NEAR(Reported(r.out, "output peak"), Dbfs(demo.Peak()), 0.01);
  // The demo is there to show the cell at work.
  EXPECT_GT(Reported(r.out, "deepest gain reduction"), 3.0);
  ExpectPng(Path("orvo-demo.png"));
}

TEST_F(RenderTest, PlotOfAFileAndNamedDemoOutputs) {
  WriteAudio(Path("in.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, Programme(2, 44100));
  Result r = Render({"in.flac", "-o", "out.flac", "--plot", "levels.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectPng(Path("levels.png"));

  // -o and --plot without an input still mean the demo, only under other names. The full set below
  // also shows that the default orvo-demo files are not written besides.
  r = Render({"-o", "demo.wav", "--plot", "demo.png"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Files(), (std::set<std::string>{"in.flac", "out.flac", "levels.png", "demo.wav",
                                            "demo.png"}));
}

// The bar belongs on a terminal, and only where there is time to watch it:
// `script` gives the renderer a terminal and copies what it draws.
TEST_F(RenderTest, ProgressBarShowsOnATerminalForLongFilesOnly) {
  constexpr int kRate = 8000;
  WriteAudio(Path("long.wav"), kFloatWav, 1, kRate, Programme(1, kRate, 12.0));
  WriteAudio(Path("short.wav"), kFloatWav, 1, kRate, Programme(1, kRate, 2.0));
  auto onTerminal = [&](const std::string& input) {
    Shell("script -qec " + Quote(Emulated(ORVO_RENDER) + " -o out.wav " + input) +
          " /dev/null </dev/null >" + Quote((logs_ / "tty").string()));
    return Slurp(logs_ / "tty");
  };
  const std::string full = "[" + std::string(40, '#') + "] 100.0%";
  const std::string longRun = onTerminal("long.wav");
  EXPECT_NE(longRun.find(full), std::string::npos) << longRun;
  // ... having grown through the figures in between.
  EXPECT_TRUE(std::regex_search(longRun, std::regex("\\[#{15,25}-{15,25}\\] +[0-9.]+%")))
      << longRun;
  EXPECT_EQ(onTerminal("short.wav").find('#'), std::string::npos);
  // With stderr into a file there is no bar.
  const Result r = Render({"-o", "out.wav", "long.wav"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find('#'), std::string::npos) << r.err;
}

TEST_F(RenderTest, HelpListsEveryOption) {
  const Result r = Render({"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* option :
       {"--output", "--plot", "--preset", "--dump-preset", "--dsp", "--lib-dir", "--block",
        "--peak-reduction", "--ratio", "--output-gain", "--detector", "--blend-amount",
        "--emphasis", "--colour", "--hum", "--hum-level", "--noise-level", "--drive",
        "--limit-bass", "--limit-treble", "--bypass"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(Render({"--no-such-option"}).status, 0);
  EXPECT_NE(Render({"--ratio", "0.5"}).status, 0);
  EXPECT_NE(Render({"--dsp", "dsp_unknown"}).status, 0);
  // Covers all four runs above: neither the help nor the refused options may write anything,
  // although no input was named.
  EXPECT_TRUE(Files().empty());
  // --dsp's default, and what it comes to here, wherever the text wraps.
  std::string words;
  // Turns each run of spaces and line breaks into one space, so "auto (the", a break and an
  // indented "default)" read as one phrase. Leading blanks are dropped because `words` is still
  // empty then.
  for (char c : r.out) {
    const bool space = c == ' ' || c == '\n';
    if (!space || (!words.empty() && words.back() != ' ')) words += space ? ' ' : c;
  }
  EXPECT_NE(words.find("auto (the default)"), std::string::npos) << r.out;
  EXPECT_NE(words.find(std::string("here ") + orvo::kit::PickDeliverableForThisProcess()),
            std::string::npos)
      << r.out;
}

}  // namespace

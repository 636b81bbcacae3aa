// What the plug-in tests need of audio files, with libsndfile:
//   wav_tool make OUT RATE CHANNELS SECONDS [BAD]
//       a float WAV of a deterministic test signal: a swept tone with bursts
//       loud enough to compress, a different phase per channel; BAD puts NaN
//       and infinite samples in its second quarter
//   wav_tool same A B      exit 0 if both hold the same samples bit for bit
//   wav_tool finite A FROM exit 0 if every sample from second FROM on is
//                          finite and not all of them are 0
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Audio {
  int rate = 0;
  int channels = 0;
  std::vector<float> samples;
};

Audio Read(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
    std::exit(2);
  }
  Audio a{info.samplerate, info.channels,
          std::vector<float>(static_cast<std::size_t>(info.frames) * info.channels)};
  // Raw floats: no normalisation or clipping between the file and us.
  sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
  sf_readf_float(f, a.samples.data(), info.frames);
  sf_close(f);
  return a;
}

int Make(const std::string& path, int rate, int channels, double seconds, bool bad) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
    return 2;
  }
  const long frames = std::lround(seconds * rate);
  std::vector<float> out(static_cast<std::size_t>(frames) * channels);
  for (long i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f0 = 80.0 * std::pow(50.0, t / seconds);  // 80 Hz to 4 kHz
    const double burst = std::fmod(t, 0.5) < 0.2 ? 0.9 : 0.05;
    for (int c = 0; c < channels; ++c) {
      float v = static_cast<float>(burst * std::sin(2 * std::numbers::pi * f0 * t + c));
      if (bad && i > frames / 4 && i < frames / 2 && i % 97 == c) {
        const float kinds[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity()};
        v = kinds[(i / 97) % 3];
      }
      out[static_cast<std::size_t>(i) * channels + c] = v;
    }
  }
  sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
  sf_writef_float(f, out.data(), frames);
  sf_close(f);
  return 0;
}

int Same(const std::string& a, const std::string& b) {
  const Audio x = Read(a), y = Read(b);
  if (x.rate != y.rate || x.channels != y.channels || x.samples.size() != y.samples.size()) {
    std::fprintf(stderr, "%s and %s differ in shape: %d/%d Hz, %d/%d channels, %zu/%zu samples\n",
                 a.c_str(), b.c_str(), x.rate, y.rate, x.channels, y.channels, x.samples.size(),
                 y.samples.size());
    return 1;
  }
  std::size_t differing = 0, first = 0;
  for (std::size_t i = 0; i < x.samples.size(); ++i) {
    if (std::memcmp(&x.samples[i], &y.samples[i], sizeof(float)) != 0 && differing++ == 0) {
      first = i;
    }
  }
  if (differing > 0) {
    std::fprintf(stderr, "%zu of %zu samples differ, the first at frame %zu: %.9g vs %.9g\n",
                 differing, x.samples.size(), first / x.channels, x.samples[first],
                 y.samples[first]);
    return 1;
  }
  std::printf("%zu samples the same\n", x.samples.size());
  return 0;
}

int Finite(const std::string& path, double from) {
  const Audio a = Read(path);
  const std::size_t start = static_cast<std::size_t>(std::lround(from * a.rate)) * a.channels;
  bool any = false;
  for (std::size_t i = start; i < a.samples.size(); ++i) {
    if (!std::isfinite(a.samples[i])) {
      std::fprintf(stderr, "%s: sample %zu (frame %zu) is %g\n", path.c_str(), i,
                   i / a.channels, a.samples[i]);
      return 1;
    }
    any = any || a.samples[i] != 0.0f;
  }
  if (!any) std::fprintf(stderr, "%s: silent from %g s on\n", path.c_str(), from);
  return any ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "make" && (argc == 6 || argc == 7)) {
    return Make(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atof(argv[5]),
                argc == 7 && std::string(argv[6]) == "BAD");
  }
  if (verb == "same" && argc == 4) return Same(argv[2], argv[3]);
  if (verb == "finite" && argc == 4) return Finite(argv[2], std::atof(argv[3]));
  std::fprintf(stderr, "usage: wav_tool make OUT RATE CHANNELS SECONDS [BAD] | same A B | "
                       "finite A FROM\n");
  return 2;
}

// The mathematics library's log10 and pow over the arguments the chain gives
// them (the band compressors' levels in decibels and their gains back), a
// million of each, to tell whether two processes compute them alike: glibc
// picks its code by what the processor has (on x86-64 an FMA path where the
// processor has FMA and AVX2), and aarch64's glibc has its own.
//   orvo_libm_paths --write FILE      write every result's bits
//   orvo_libm_paths --compare FILE    count the results that differ from FILE's
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kCount = 1000000;

// A fixed sequence, the same in every process (no library generator).
struct Sequence {
  uint64_t s = 0x9E3779B97F4A7C15u;
  double Next() {  // uniform on [0, 1)
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return double(s >> 11) * 0x1p-53;
  }
};

std::vector<double> Results() {
  std::vector<double> out;
  out.reserve(2 * kCount);
  Sequence seq;
  // log10 of envelopes from about the offset's 1e-30 to 16, made exactly
  // (no library call) and evenly spread over the octaves.
  for (int i = 0; i < kCount; ++i) {
    const double mantissa = 1.0 + seq.Next();
    out.push_back(std::log10(std::ldexp(mantissa, int(-100 + 104 * seq.Next()))));
  }
  // pow(10, x) of gains and thresholds from -300 dB to +60 dB, times 0.05.
  for (int i = 0; i < kCount; ++i) out.push_back(std::pow(10.0, (-300 + 360 * seq.Next()) * 0.05));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const bool write = argc == 3 && !std::strcmp(argv[1], "--write");
  if (!write && !(argc == 3 && !std::strcmp(argv[1], "--compare"))) {
    std::fprintf(stderr, "usage: %s --write FILE | --compare FILE\n", argv[0]);
    return 2;
  }
  const std::vector<double> mine = Results();
  FILE* file = std::fopen(argv[2], write ? "wb" : "rb");
  if (!file) {
    std::fprintf(stderr, "cannot open %s\n", argv[2]);
    return 2;
  }
  if (write) {
    const bool ok = std::fwrite(mine.data(), 8, mine.size(), file) == mine.size();
    return std::fclose(file) == 0 && ok ? 0 : 1;
  }
  std::vector<double> theirs(mine.size());
  const bool ok = std::fread(theirs.data(), 8, theirs.size(), file) == theirs.size();
  std::fclose(file);
  if (!ok) {
    std::fprintf(stderr, "%s is short\n", argv[2]);
    return 2;
  }
  int differ[2] = {0, 0};
  for (size_t i = 0; i < mine.size(); ++i) {
    if (std::memcmp(&mine[i], &theirs[i], 8) != 0) ++differ[i / kCount];
  }
  std::printf("log10 differs in %d and pow in %d of %d arguments each\n", differ[0], differ[1],
              kCount);
  return 0;
}

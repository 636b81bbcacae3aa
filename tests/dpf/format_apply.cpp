// format_apply: what Debian's lv2apply does for an LV2 plug-in, for ours in
// another format, so that the same test renders files through every format
// and compares them with orvo-render's. The same command line:
//   format_apply [-c SYMBOL VALUE]... -i IN.wav -o OUT.wav PLUGIN
// PLUGIN is a .clap file or the binary in a .vst3 bundle. Controls are set before the first block, as a host
// restoring a session sets them; "enabled" is the LV2 plug-in's enable, so
// it sets the host's bypass turned over. Blocks of 512 frames, the last one
// shorter. Float WAV in and out, read and written here so that the program
// needs nothing but the plug-in, under wine as well.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/dpf/plugin_driver.h"
#include "tests/dpf/targets.h"

namespace {

namespace test = orvo::test;
constexpr uint32_t kBlock = 512;

struct Wav {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<float> samples;  // interleaved
};

uint32_t U32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t U16(const char* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

// A RIFF WAVE file of 32-bit IEEE float samples (format 3, or the extensible
// form of it); chunks other than "fmt " and "data" are skipped.
Wav ReadWav(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    throw std::runtime_error(path + ": not a WAVE file");
  }
  Wav w;
  bool haveFormat = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const char* chunk = b.data() + at;
    const std::size_t size = U32(chunk + 4);
    if (size > b.size() - at - 8) throw std::runtime_error(path + ": a chunk runs past the end");
    const char* body = chunk + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      uint16_t format = U16(body);
      if (format == 0xFFFE && size >= 26) format = U16(body + 24);  // the sub-format's first word
      w.channels = U16(body + 2);
      w.rate = U32(body + 4);
      if (format != 3 || U16(body + 14) != 32) throw std::runtime_error(path + ": not 32-bit float");
      haveFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!haveFormat) throw std::runtime_error(path + ": data before format");
      w.samples.resize(size / 4);
      std::memcpy(w.samples.data(), body, w.samples.size() * 4);
    }
    at += 8 + size + (size & 1);
  }
  if (!haveFormat || w.channels == 0) throw std::runtime_error(path + ": no format");
  return w;
}

void WriteWav(const std::string& path, const Wav& w) {
  const uint32_t dataBytes = static_cast<uint32_t>(w.samples.size() * 4);
  std::string h;
  auto put32 = [&](uint32_t v) { h.append(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&](uint16_t v) { h.append(reinterpret_cast<const char*>(&v), 2); };
  h += "RIFF";
  put32(4 + 8 + 16 + 8 + dataBytes);
  h += "WAVEfmt ";
  put32(16);
  put16(3);
  put16(w.channels);
  put32(w.rate);
  put32(w.rate * w.channels * 4);
  put16(static_cast<uint16_t>(w.channels * 4));
  put16(32);
  h += "data";
  put32(dataBytes);
  std::ofstream f(path, std::ios::binary);
  f.write(h.data(), static_cast<std::streamsize>(h.size()));
  f.write(reinterpret_cast<const char*>(w.samples.data()), dataBytes);
  if (!f) throw std::runtime_error(path + ": cannot write");
}

int Run(int argc, char** argv) {
  std::vector<std::pair<std::string, double>> controls;
  std::string in, out, plugin;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-c" && i + 2 < argc) {
      controls.emplace_back(argv[i + 1], std::stod(argv[i + 2]));
      i += 2;
    } else if (a == "-i" && i + 1 < argc) {
      in = argv[++i];
    } else if (a == "-o" && i + 1 < argc) {
      out = argv[++i];
    } else if (plugin.empty() && a[0] != '-') {
      plugin = a;
    } else {
      plugin.clear();
      break;
    }
  }
  if (in.empty() || out.empty() || plugin.empty()) {
    std::fprintf(stderr, "usage: format_apply [-c SYMBOL VALUE]... -i IN.wav -o OUT.wav PLUGIN\n");
    return 2;
  }
  Wav w = ReadWav(in);
  const test::OpenDriver open = test::DriverFor(plugin);
  if (open == nullptr) throw std::runtime_error(plugin + ": not a plug-in of a format known here");
  std::unique_ptr<test::PluginDriver> p = open(plugin, w.rate, kBlock);
  if (p->Channels() != w.channels) throw std::runtime_error(in + ": the plug-in's channels differ");
  for (const auto& [symbol, value] : controls) {
    if (symbol == "enabled") {
      p->Set(p->BypassParameter(), 1.0 - value);
    } else {
      p->Set(p->Parameter(symbol), value);
    }
  }
  const std::size_t channels = w.channels, frames = w.samples.size() / channels;
  std::vector<float> ins[2], outs[2];
  for (std::size_t c = 0; c < channels; ++c) {
    ins[c].resize(kBlock);
    outs[c].resize(kBlock);
  }
  for (std::size_t start = 0; start < frames; start += kBlock) {
    const uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(kBlock, frames - start));
    for (std::size_t c = 0; c < channels; ++c) {
      for (uint32_t i = 0; i < n; ++i) ins[c][i] = w.samples[(start + i) * channels + c];
    }
    const float* inp[2] = {ins[0].data(), ins[1].data()};
    float* outp[2] = {outs[0].data(), outs[1].data()};
    p->Process(inp, outp, n);
    for (std::size_t c = 0; c < channels; ++c) {
      for (uint32_t i = 0; i < n; ++i) w.samples[(start + i) * channels + c] = outs[c][i];
    }
  }
  WriteWav(out, w);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "format_apply: %s\n", e.what());
    return 1;
  }
}

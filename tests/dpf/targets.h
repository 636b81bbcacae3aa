// The plug-ins the format behaviour checks run through, a row each: a
// format's driver and where its binaries and their deliverable are.
#pragma once

#include <ostream>
#include <string>

#include "tests/dpf/clap_driver.h"
#include "tests/dpf/plugin_driver.h"
#include "tests/dpf/vst3_driver.h"

namespace orvo::test {

struct Target {
  const char* name;  // for a test's name: "clap_mono"
  int channels;
  std::string (*path)();          // what `open` opens
  std::string (*deliverables)();  // the directory the plug-in loads its deliverable from
  OpenDriver open;
};

inline void PrintTo(const Target& t, std::ostream* os) { *os << t.name; }

inline const Target kTargets[] = {
    {"clap_mono", 1, [] { return ClapDir() + "/orvo_mono.clap"; }, ClapDir, OpenClap},
    {"clap_stereo", 2, [] { return ClapDir() + "/orvo_stereo.clap"; }, ClapDir, OpenClap},
    {"vst3_mono", 1, [] { return vst3::BinaryPath(vst3::kVariants[0]); },
     [] { return vst3::BinaryDir(vst3::kVariants[0]); }, OpenVst3},
    {"vst3_stereo", 2, [] { return vst3::BinaryPath(vst3::kVariants[1]); },
     [] { return vst3::BinaryDir(vst3::kVariants[1]); }, OpenVst3},
};

// The driver of the format a plug-in file's name tells: a .clap, or the
// binary inside a .vst3 bundle; null for anything else.
inline OpenDriver DriverFor(const std::string& path) {
  auto endsWith = [&](std::string_view end) {
    return path.size() >= end.size() && path.compare(path.size() - end.size(), end.size(), end) == 0;
  };
  if (endsWith(".clap")) return OpenClap;
  if (path.find(".vst3/Contents/") != std::string::npos) return OpenVst3;
  return nullptr;
}

}  // namespace orvo::test

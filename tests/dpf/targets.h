// The plug-ins the format behaviour checks run through, a row each: a
// format's driver and where its binaries and their deliverable are.
#pragma once

#include <ostream>
#include <string>

#include "tests/dpf/clap_driver.h"
#include "tests/dpf/plugin_driver.h"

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
};

}  // namespace orvo::test

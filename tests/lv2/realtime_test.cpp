// The plug-in's run() as a real-time host needs it: no allocation, no lock,
// no system call at all (a log line is one), whatever the controls and the
// input do. A forked child runs the plug-in under a seccomp filter that
// kills it on any system call but exit, with malloc and the mutexes counted,
// so a single slip fails the test. The rest checks the shell's own duties:
// controls that move take effect, meters are written, bad input stays out.
#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <lv2/core/lv2.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kit/control_table.h"
#include "lv2/ports.h"
#include "tests/lv2/plugin_host.h"

// Counted only while `counting` is set; the child sets it around run().
namespace {
volatile bool counting = false;
int forbidden = 0;
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  if (counting) ++forbidden;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
  if (counting) ++forbidden;
  return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
  if (counting) ++forbidden;
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (counting && p != nullptr) ++forbidden;
  __libc_free(p);
}
int pthread_mutex_lock(pthread_mutex_t*) {
  if (counting) ++forbidden;
  return 0;  // this test's process is single-threaded
}
int pthread_mutex_unlock(pthread_mutex_t*) { return 0; }
}

namespace orvo::lv2 {

void PrintTo(const Variant& v, std::ostream* os) { *os << v.uri; }

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kMaxFrames = 1000;

// A tone at `amplitude` from frame `start` into every input, then run().
void RunTone(PluginHost& host, uint32_t frames, float amplitude, uint32_t start = 0) {
  for (int c = 0; c < host.variant.channels; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      host.in[c][i] = amplitude * static_cast<float>(std::sin(0.05 * (start + i) + c));
    }
  }
  host.Run(frames);
}

bool OutputFinite(const PluginHost& host, uint32_t frames) {
  for (int c = 0; c < host.variant.channels; ++c) {
    for (uint32_t i = 0; i < frames; ++i) {
      if (!std::isfinite(host.out[c][i])) return false;
    }
  }
  return true;
}

class PluginRun : public ::testing::TestWithParam<Variant> {};

TEST_P(PluginRun, NeverAllocatesLocksOrCallsTheSystem) {
  PluginHost host(GetParam(), kRate, kMaxFrames);
  ASSERT_NE(host.handle, nullptr) << dlerror();
  RunTone(host, 256, 0.5f);  // the first design happens here, as in any host

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Any system call but exit kills the child.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit_group, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_exit, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(100);
    }
    counting = true;
    const auto settings = kit::NamedSettings();
    for (int i = 0; i < 60; ++i) {
      // Every control moves, through every named setting and past the ends
      // of the ranges, with blocks of every kind of length: glides, fades
      // and redesigns all run here.
      const kit::Controls c = settings[i % settings.size()].Apply();
      for (const kit::ControlDescriptor& d : kit::ControlTable()) {
        host.Control(d.symbol) = static_cast<float>(d.get(c));
      }
      if (i % 7 == 3) host.Control("ratio") = 1e9f;
      if (i % 7 == 5) host.Control("output_gain") = std::numeric_limits<float>::quiet_NaN();
      // The bypass fades both ways, also while the glides run.
      if (i % 4 >= 2) host.Control("enabled") = 0;
      RunTone(host, i % 3 == 0 ? kMaxFrames : i % 3 == 1 ? 1 : 0, 0.8f, i * 1000);
      if (i % 5 == 0) {
        host.in[0][7] = std::numeric_limits<float>::infinity();
        host.Run(64);
      }
    }
    counting = false;
    const bool finite = OutputFinite(host, 64);
    syscall(SYS_exit_group, forbidden > 0 ? 1 : finite ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "run() made a system call (killed by signal "
                                    << WTERMSIG(status) << ")";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 100) << "seccomp is not available";
  EXPECT_NE(WEXITSTATUS(status), 1) << "run() allocated, freed or locked";
  EXPECT_NE(WEXITSTATUS(status), 2) << "output not finite";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_P(PluginRun, ControlsActAndMetersReport) {
  PluginHost host(GetParam(), kRate, kMaxFrames);
  ASSERT_NE(host.handle, nullptr) << dlerror();
  // Quiet: no gain reduction, the meters read the tone's peak (-20 dBFS).
  host.Control("peak_reduction") = 0;
  for (int i = 0; i < 20; ++i) RunTone(host, 512, 0.1f, i * 512);
  EXPECT_NEAR(host.meters[kInputPeak], -20.0, 0.1);
  EXPECT_LT(host.meters[kGainReduction], 0.5);
  // A moved control takes effect at the next block: deep compression.
  host.Control("peak_reduction") = 100;
  for (int i = 0; i < 40; ++i) RunTone(host, 512, 0.1f, i * 512);
  EXPECT_GT(host.meters[kGainReduction], 6.0);
  EXPECT_LT(host.meters[kOutputPeak], host.meters[kInputPeak] - 6.0);
  // Disabled, once the fade is over, the output is the input bit for bit,
  // however deep the cell is, and the meter shows no reduction.
  host.Control("enabled") = 0;
  RunTone(host, 512, 0.1f);
  RunTone(host, 512, 0.1f);
  for (int c = 0; c < host.variant.channels; ++c) {
    for (int i = 0; i < 512; ++i) ASSERT_EQ(host.out[c][i], host.in[c][i]) << i;
  }
  EXPECT_EQ(host.meters[kGainReduction], 0.0f);
  EXPECT_FALSE(std::signbit(host.meters[kGainReduction]));
  // Silence reads as the meters' floor, not as -inf.
  host.Control("enabled") = 1;
  RunTone(host, 512, 0.0f);
  EXPECT_EQ(host.meters[kInputPeak], static_cast<float>(kMeters[kInputPeak].minimum));
}

INSTANTIATE_TEST_SUITE_P(Bundle, PluginRun, ::testing::ValuesIn(kVariants),
                         [](const ::testing::TestParamInfo<Variant>& info) {
                           return std::string(info.param.symbol);
                         });

}  // namespace
}  // namespace orvo::lv2

// A 32-bit host may call with its stack aligned to 4 bytes only (on Windows
// that is the convention). Every call then gives what a call on a 16-byte
// aligned stack gives, byte for byte, in every mode the frame loop has: the
// library realigns at its entry and nowhere else. On Windows the library is
// also loaded, its initialisers and entry routine run, from such a stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fixtures/instance.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace orvo::test {
namespace {

#if !defined(__x86_64__)

// fn(args[0], ..., args[count - 1]), called with the stack pointer `shift`
// bytes (0, 4, 8 or 12) below a multiple of 16 at the call, in either
// convention (the callee's own stack handling is undone on return).
extern "C" uint32_t CallShifted(const void* fn, const uint32_t* args, uint32_t count,
                                uint32_t shift) asm("orvo_test_call_shifted");
asm(R"(
    .text
    .p2align 4
    .globl  orvo_test_call_shifted
orvo_test_call_shifted:
    pushl   %ebp
    movl    %esp, %ebp
    pushl   %esi
    pushl   %edi
    movl    12(%ebp), %esi
    movl    16(%ebp), %ecx
    andl    $-16, %esp
    subl    20(%ebp), %esp
    leal    (,%ecx,4), %edi
    negl    %edi
    andl    $15, %edi
    subl    %edi, %esp
1:  testl   %ecx, %ecx
    jz      2f
    decl    %ecx
    pushl   (%esi,%ecx,4)
    jmp     1b
2:  call    *8(%ebp)
    leal    -8(%ebp), %esp
    popl    %edi
    popl    %esi
    popl    %ebp
    ret
)");

// One block through OrvoProc on a stack shifted by `shift`.
void CallProcShifted(OrvoProcFn proc, Instance& in, int32_t mode, int32_t frames,
                     uint32_t shift) {
  int32_t reported = 0;
  const uint32_t args[10] = {uint32_t(uintptr_t(in.inputs)),   0u,
                             uint32_t(frames),                 uint32_t(uintptr_t(in.outputs)),
                             uint32_t(mode),                   uint32_t(uintptr_t(&reported)),
                             uint32_t(uintptr_t(&in.params)),  uint32_t(uintptr_t(&in.state)),
                             uint32_t(uintptr_t(&in.resources)), 0u};
  CallShifted(reinterpret_cast<const void*>(proc), args, 10, shift);
  ASSERT_EQ(reported, frames);
}

struct Setting {
  const char* name;
  int channels;
  int frames;
  bool feedback, bands, saturation;
};

const Setting kSettings[] = {
    {"mono plain, a long block", 1, 256, false, false, false},
    {"mono plain, a short block", 1, 7, false, false, false},
    {"mono, bands and saturation", 1, 100, false, true, true},
    {"mono feedback", 1, 64, true, false, false},
    {"stereo plain", 2, 256, false, false, false},
    {"stereo feedback, bands", 2, 40, true, true, false},
};

class StackAlignment : public DeliverableTest {};

TEST_P(StackAlignment, ACallOnAnyAlignmentGivesTheAlignedCallsBytes) {
  for (const Setting& s : kSettings) {
    SCOPED_TRACE(s.name);
    Instance base;
    MusicalPreset(base);
    base.params.feedbackDetect = s.feedback;
    base.params.bandCompA.enable = base.params.bandCompB.enable = s.bands;
    base.params.saturationEnable = s.saturation;
    std::vector<float> input = Programme(s.channels, s.frames);
    const int32_t mode = s.channels == 1 ? ORVO_MONO : ORVO_STEREO;

    std::vector<float> alignedOut(input.size());
    Instance aligned = base;
    aligned.UsePlanar(input, alignedOut, s.channels, s.frames);
    CallProcShifted(lib_.proc, aligned, mode, s.frames, 0);

    for (uint32_t shift : {4u, 8u, 12u}) {
      SCOPED_TRACE("shifted by " + std::to_string(shift));
      std::vector<float> out(input.size());
      Instance shifted = base;
      shifted.UsePlanar(input, out, s.channels, s.frames);
      CallProcShifted(lib_.proc, shifted, mode, s.frames, shift);
      EXPECT_EQ(std::memcmp(out.data(), alignedOut.data(), out.size() * sizeof(float)), 0);
      EXPECT_EQ(std::memcmp(&shifted.state, &aligned.state, sizeof shifted.state), 0);
      EXPECT_EQ(std::memcmp(shifted.store, aligned.store, sizeof shifted.store), 0);
    }
  }
}

#if defined(_WIN32)
// A copy under a name of its own, so that loading it runs its start-up again.
TEST_P(StackAlignment, LoadsFromAStackOnAnyAlignment) {
  char dir[MAX_PATH];
  ASSERT_NE(GetTempPathA(MAX_PATH, dir), 0u);
  for (uint32_t shift : {4u, 8u, 12u}) {
    const std::string copy = std::string(dir) + "orvo_shifted_" + std::to_string(shift) + "_" +
                             Name() + ".dll";
    ASSERT_TRUE(CopyFileA(Library::FileName(GetParam()).c_str(), copy.c_str(), FALSE));
    const uint32_t args[1] = {uint32_t(uintptr_t(copy.c_str()))};
    const auto load = reinterpret_cast<const void*>(&LoadLibraryA);
    HMODULE h = reinterpret_cast<HMODULE>(uintptr_t(CallShifted(load, args, 1, shift)));
    ASSERT_NE(h, nullptr) << copy;
    const auto proc =
        reinterpret_cast<OrvoProcFn>(reinterpret_cast<void*>(GetProcAddress(h, "OrvoProc")));
    ASSERT_NE(proc, nullptr);
    Instance in;
    MusicalPreset(in);
    std::vector<float> input = Programme(1, 64), out(64);
    in.UsePlanar(input, out, 1, 64);
    CallProcShifted(proc, in, ORVO_MONO, 64, shift);
    FreeLibrary(h);
    DeleteFileA(copy.c_str());
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(All, StackAlignment, ::testing::ValuesIn(kDeliverables),
                         DeliverableName);

#endif

}  // namespace
}  // namespace orvo::test

// How a host binds a deliverable: load by file name, resolve OrvoProc, and
// nothing in loading it changes the thread's floating-point state.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "tests/fixtures/fp_registers.h"
#include "tests/host/deliverable_test.h"
#include "tests/host/library.h"

namespace orvo::test {
namespace {

class Binding : public ::testing::TestWithParam<const char*> {};

#if defined(_WIN32)
HMODULE Loaded(const std::string& d) { return GetModuleHandleA((d + ".dll").c_str()); }
void UnloadCompletely(const std::string& d) {
  while (HMODULE h = Loaded(d)) FreeLibrary(h);
}
#else
void* Loaded(const std::string& d) {
  return dlopen(Library::FileName(d).c_str(), RTLD_NOW | RTLD_NOLOAD);
}
void UnloadCompletely(const std::string& d) {
  while (void* h = Loaded(d)) {
    dlclose(h);  // the reference Loaded() just took
    dlclose(h);
  }
}
#endif

// Loading runs the library's start-up, and with it the one static initialiser;
// neither may leave the floating-point modes of the loading thread changed.
TEST_P(Binding, LoadingChangesNeitherMxcsrNorTheX87ControlWord) {
  UnloadCompletely(GetParam());
  ASSERT_FALSE(Loaded(GetParam()));
  const uint16_t savedCw = GetX87ControlWord();
  const uint32_t savedMxcsr = GetMxcsr();
  SetX87ControlWord(0x037F);
  SetMxcsr(kDefaultMxcsr | 0x0001);
  const Library lib = Library::Load(GetParam());
  const uint16_t cw = GetX87ControlWord();
  const uint32_t mxcsr = GetMxcsr();
  SetX87ControlWord(savedCw);
  SetMxcsr(savedMxcsr);
  ASSERT_NE(lib.proc, nullptr);
  EXPECT_EQ(cw, 0x037F);
  EXPECT_EQ(mxcsr, kDefaultMxcsr | 0x0001);
}

// The entry routine must accept thread attach and detach, and a later unload
// and reload, without getting in the way.
TEST_P(Binding, SurvivesThreadsUnloadAndReload) {
  Library lib = Library::Load(GetParam());
  ASSERT_NE(lib.proc, nullptr);
  int32_t reported = 0;
  std::thread([&] {
    lib.proc(nullptr, 0, 5, nullptr, 0, &reported, nullptr, nullptr, nullptr, 0);
  }).join();
  EXPECT_EQ(reported, 5);
  UnloadCompletely(GetParam());
  EXPECT_FALSE(Loaded(GetParam()));
  lib = Library::Load(GetParam());
  ASSERT_NE(lib.proc, nullptr);
  lib.proc(nullptr, 0, 6, nullptr, 0, &reported, nullptr, nullptr, nullptr, 0);
  EXPECT_EQ(reported, 6);
}

#if defined(_WIN32)
TEST_P(Binding, ResolvesOrvoProcByNameAndByOrdinalOneToTheSameAddress) {
  const Library lib = Library::Load(GetParam());
  HMODULE h = reinterpret_cast<HMODULE>(lib.handle);
  ASSERT_NE(h, nullptr);
  FARPROC byName = GetProcAddress(h, "OrvoProc");
  FARPROC byOrdinal = GetProcAddress(h, MAKEINTRESOURCEA(1));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName, byOrdinal);
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCEA(2)), nullptr);
  EXPECT_EQ(GetProcAddress(h, "_OrvoProc"), nullptr);
}

// The image as loaded: one export, OrvoProc at ordinal 1 pointing into code,
// and imports from KERNEL32 and the C runtime only.
TEST_P(Binding, ExportsOneFunctionAndImportsOnlyTheSystemAndTheCRuntime) {
  const Library lib = Library::Load(GetParam());
  auto base = reinterpret_cast<const unsigned char*>(lib.handle);
  ASSERT_NE(base, nullptr);
  auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
  // The headers of the process's own word size: PE32 or PE32+.
  auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
#if defined(_WIN64)
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
#else
  EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
#endif
  EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);

  const IMAGE_DATA_DIRECTORY& exportDir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  ASSERT_NE(exportDir.VirtualAddress, 0u);
  auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportDir.VirtualAddress);
  EXPECT_EQ(exports->Base, 1u);
  ASSERT_EQ(exports->NumberOfFunctions, 1u);
  ASSERT_EQ(exports->NumberOfNames, 1u);
  auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  auto ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  auto functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  EXPECT_STREQ(reinterpret_cast<const char*>(base + names[0]), "OrvoProc");
  EXPECT_EQ(ordinals[0], 0);
  EXPECT_EQ(reinterpret_cast<FARPROC>(const_cast<unsigned char*>(base + functions[0])),
            GetProcAddress(reinterpret_cast<HMODULE>(lib.handle), "OrvoProc"));

  // The exported address lies in an executable section: a function, not data.
  auto section = IMAGE_FIRST_SECTION(nt);
  bool inCode = false;
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD start = section->VirtualAddress, size = section->Misc.VirtualSize;
    if (functions[0] >= start && functions[0] < start + size)
      inCode = section->Characteristics & IMAGE_SCN_MEM_EXECUTE;
  }
  EXPECT_TRUE(inCode);

  const IMAGE_DATA_DIRECTORY& importDir =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  ASSERT_NE(importDir.VirtualAddress, 0u);
  int count = 0;
  std::set<std::string> fromRuntime;
  for (auto d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importDir.VirtualAddress);
       d->Name != 0; ++d, ++count) {
    std::string name = reinterpret_cast<const char*>(base + d->Name);
    for (char& ch : name) ch = char(toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(name == "KERNEL32.DLL" || name == "MSVCRT.DLL") << name;
    if (name != "MSVCRT.DLL") continue;
    for (auto t = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
         t->u1.AddressOfData != 0; ++t) {
      if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal)) continue;
      fromRuntime.insert(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + t->u1.AddressOfData)->Name);
    }
  }
  EXPECT_GE(count, 1);
  // The mathematics the chain calls is the C runtime's own, not a copy.
  EXPECT_TRUE(fromRuntime.count("log10") && fromRuntime.count("pow"));
  EXPECT_EQ(nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT].VirtualAddress,
            0u);
}
#endif

INSTANTIATE_TEST_SUITE_P(All, Binding, ::testing::ValuesIn(kDeliverables), DeliverableName);

}  // namespace
}  // namespace orvo::test

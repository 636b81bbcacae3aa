/*
 * Locates, loads and unloads the shared libraries that contain the OrvoProc routine. IsFile, Open,
 * Symbol and Close exist once for Windows and once for POSIX with the same signatures, so most of
 * the code below them is common to both. A caller can take a name from DeliverableNames, have
 * FindDeliverable pick the folder that holds it, and construct a DspLibrary from the two. The
 * constructor throws if loading or symbol lookup fails; otherwise the object keeps the library
 * loaded until it is destroyed, and the routine must not be called after that.
 */
#include "kit/dsp_library.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace orvo::kit {

// The platform's loader, in one place. Paths are UTF-8 throughout the kit;
// on Windows they become UTF-16 at this edge, so that a folder in any
// language loads.
namespace {

#ifdef _WIN32
// The first call measures, the second fills. The length is passed explicitly, so no terminator is
// counted, and an empty string gives an empty result.
std::wstring Wide(const std::string& utf8) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// A length of -1 makes the count include the terminator: "ab" measures 3 and gets a string of 2. A
// count of 1 is an empty text and 0 a failure; both return empty.
std::string Utf8(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string utf8(static_cast<std::size_t>(n - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), n, nullptr, nullptr);
  return utf8;
}

// Call this straight after the failing function, since another API call may overwrite the thread's
// error code. FormatMessageW allocates the text itself, so it is released with LocalFree, which
// accepts null. System messages end in a line break, trimmed here so that the reason fits inside a
// longer message.
std::string LastError() {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string why = text != nullptr ? Utf8(text) : "unknown reason";
  LocalFree(text);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
  return why;
}

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void* Open(const std::string& path, std::string& why) {
  // The full path, and the folder it names searched first for what the
  // file imports, never the process's current directory.
  // The flags ask for a full path, so a relative one is made full first.
  const std::wstring relative = Wide(path);
  // With no buffer the call returns the size including the terminator, and on success the length
  // without it. A path of 8 characters asks for 9 and then reports 8, so n reaching the buffer's
  // size means it did not fit.
  std::wstring full(GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr), L'\0');
  const DWORD n = GetFullPathNameW(relative.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) {
    why = LastError();
    return nullptr;
  }
  full.resize(n);
  HMODULE module = LoadLibraryExW(full.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) why = LastError();
  return reinterpret_cast<void*>(module);
}

void* Symbol(void* handle, const char* name, std::string& why) {
  FARPROC symbol = GetProcAddress(static_cast<HMODULE>(handle), name);
  if (symbol == nullptr) why = LastError();
  return reinterpret_cast<void*>(symbol);
}

void Close(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }
#else
bool IsFile(const std::string& path) {
  struct stat s;
  // stat follows symbolic links, so a link to a library counts as a file.
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

void* Open(const std::string& path, std::string& why) {
  // RTLD_LOCAL: each deliverable is complete in itself and exports nothing
  // another should bind to.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror may return null, which must not be assigned to a std::string.
    const char* reason = dlerror();
    why = reason != nullptr ? reason : "unknown reason";
  }
  return handle;
}

void* Symbol(void* handle, const char* name, std::string& why) {
  // Clears any earlier error, so that the message read after dlsym belongs to this lookup.
  dlerror();
  void* symbol = dlsym(handle, name);
  const char* reason = dlerror();
  if (symbol == nullptr || reason != nullptr) {
    why = reason != nullptr ? reason : "null symbol";
    return nullptr;
  }
  return symbol;
}

void Close(void* handle) { dlclose(handle); }
#endif

}  // namespace

// The argument alone chooses the list, not the word size of the running process. The lists are
// function statics, so the returned reference stays valid.
const std::vector<std::string>& DeliverableNames(WordSize wordSize) {
#if defined(__aarch64__)
  // An ARM process has one deliverable and no 32-bit ones.
  static const std::vector<std::string> names64 = {ORVO_DSP_AARCH64};
  static const std::vector<std::string> none;
  return wordSize == WordSize::k64Bit ? names64 : none;
#else
  static const std::vector<std::string> names32 = {ORVO_DSP_PENTIUM4, ORVO_DSP_GENERIC_MULTICORE,
                                                   ORVO_DSP_ATHLON4, ORVO_DSP_ATHLON,
                                                   ORVO_DSP_GENERIC};
  static const std::vector<std::string> names64 = {ORVO_DSP_X86_64};
  return wordSize == WordSize::k64Bit ? names64 : names32;
#endif
}

// An empty directory becomes "." rather than a bare name, because dlopen looks up a name without a
// slash in the system's library folders.
std::string DeliverablePath(const std::string& name, const std::string& directory) {
  return (directory.empty() ? std::string(".") : directory) + "/" + name + ORVO_LIBRARY_SUFFIX;
}

// Returns the directory, not the full path, so that it can go to DspLibrary with the same name.
// The first match wins; only the file's presence is checked, not whether it loads.
std::optional<std::string> FindDeliverable(const std::string& name,
                                           const std::vector<std::string>& directories) {
  for (const auto& directory : directories) {
    if (IsFile(DeliverablePath(name, directory))) return directory;
  }
  return std::nullopt;
}

std::string ThisModuleDirectory() {
  // Its address lies inside the module this code is linked into, so a plug-in gets its own folder
  // and not that of the host program.
  static const int anchor = 0;
  std::string path;
#ifdef _WIN32
  HMODULE module = nullptr;
  // The reference count is left unchanged, so there is no handle to release afterwards.
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&anchor), &module)) {
    // Long paths are allowed for: grow the buffer until the name fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) break;
      // A truncated name returns the full buffer size, so only a smaller count is complete.
      // Otherwise the buffer doubles, from 260 to 520 and so on.
      if (n < buffer.size()) {
        buffer.resize(n);
        path = Utf8(buffer.c_str());
        break;
      }
      buffer.resize(buffer.size() * 2);
    }
  }
  const auto slash = path.find_last_of("\\/");
#else
  Dl_info info{};
  if (dladdr(&anchor, &info) != 0 && info.dli_fname != nullptr) path = info.dli_fname;
  const auto slash = path.rfind('/');
#endif
  // Also covers a failed lookup: the path is then empty, has no slash and gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

DspLibrary::DspLibrary(const std::string& name, const std::string& directory) {
  path_ = DeliverablePath(name, directory);
  std::string why;
  handle_ = Open(path_, why);
  if (handle_ == nullptr) throw std::runtime_error("cannot load " + path_ + ": " + why);
  void* symbol = Symbol(handle_, "OrvoProc", why);
  if (symbol == nullptr) {
    // The destructor does not run when a constructor throws, so the library has to be closed here.
    Close(handle_);
    handle_ = nullptr;
    throw std::runtime_error(path_ + " has no OrvoProc: " + why);
  }
  proc_ = reinterpret_cast<OrvoProcFn>(symbol);
}

DspLibrary::~DspLibrary() {
  if (handle_ != nullptr) Close(handle_);
}

}  // namespace orvo::kit

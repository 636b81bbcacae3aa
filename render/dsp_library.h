// One deliverable, loaded at run time by name from a directory, as a host
// loads it, and where to find it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/processor.h"
#include "orvo.h"

namespace orvo::render {

// The deliverables a process of this word size can load, the reference first.
const std::vector<std::string>& DeliverableNames(kit::WordSize wordSize);

// Where to look when no directory is given, in order: the installed layout
// (PREFIX/bin/orvo-render beside PREFIX/lib/orvo), then the build tree's
// own, both taken from the directory the program itself is in, so that an
// installed or a built renderer finds its own deliverables wherever it has
// been moved. Throws if the program cannot tell where it is.
std::vector<std::string> DefaultLibraryDirectories();

// The file that holds deliverable `name` in `directory`.
std::string DeliverablePath(const std::string& name, const std::string& directory);

// The first of `directories` that holds the deliverable, if any does.
std::optional<std::string> FindDeliverable(const std::string& name,
                                           const std::vector<std::string>& directories);

class DspLibrary {
 public:
  // Throws, naming the file and dlerror()'s reason, if the file does not load
  // or lacks OrvoProc. The command line has already checked the name.
  DspLibrary(const std::string& name, const std::string& directory);
  ~DspLibrary();
  DspLibrary(const DspLibrary&) = delete;
  DspLibrary& operator=(const DspLibrary&) = delete;

  OrvoProcFn proc() const { return proc_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  void* handle_ = nullptr;
  OrvoProcFn proc_ = nullptr;
};

}  // namespace orvo::render

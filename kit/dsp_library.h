// One deliverable, loaded at run time by name from a directory, as a host
// loads it: bound at once (RTLD_NOW; Windows binds at load anyway), so that
// no symbol is looked up later on an audio thread. Paths are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kit/processor.h"
#include "orvo.h"

namespace orvo::kit {

// The deliverables a process of this word size can load, the reference first.
const std::vector<std::string>& DeliverableNames(WordSize wordSize);

// The file that holds deliverable `name` in `directory`.
std::string DeliverablePath(const std::string& name, const std::string& directory);

// The first of `directories` that holds the deliverable, if any does.
std::optional<std::string> FindDeliverable(const std::string& name,
                                           const std::vector<std::string>& directories);

// The directory of the binary this code is linked into (a plug-in's own, so
// that it can load the deliverables beside it), "." if it cannot be told.
std::string ThisModuleDirectory();

class DspLibrary {
 public:
  // Throws, naming the file and the loader's reason, if the file does not load
  // or lacks OrvoProc.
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

}  // namespace orvo::kit

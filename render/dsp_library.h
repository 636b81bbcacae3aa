// One deliverable, loaded at run time by name from a directory, as a host
// loads it.
#pragma once

#include <string>
#include <vector>

#include "orvo.h"

namespace orvo::render {

// The deliverables' names, the default first.
const std::vector<std::string>& DeliverableNames();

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

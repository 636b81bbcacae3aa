// A one-line progress bar on stderr, drawn only when stderr is a terminal
// and the work is long enough for anyone to wait on it.
#pragma once

#include <cstdint>

namespace orvo::render {

class ProgressBar {
 public:
  // `total` frames at `sampleRate`; shown if stderr is a terminal and the
  // audio lasts more than `minimumSeconds`. An unknown total (<= 0) shows
  // nothing.
  ProgressBar(int64_t total, double sampleRate, double minimumSeconds = 10.0);
  ~ProgressBar();
  void Update(int64_t done);
  // Clears the line.
  void Finish();
  bool shown() const { return enabled_; }

 private:
  int64_t total_;
  bool enabled_;
  int lastPermille_ = -1;
};

}  // namespace orvo::render

#include "render/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace orvo::render {

ProgressBar::ProgressBar(int64_t total, double sampleRate, double minimumSeconds)
    : total_(total),
      enabled_(total > 0 && isatty(STDERR_FILENO) &&
               static_cast<double>(total) > minimumSeconds * sampleRate) {}

ProgressBar::~ProgressBar() { Finish(); }

void ProgressBar::Update(int64_t done) {
  if (!enabled_) return;
  const int permille = static_cast<int>(std::min<int64_t>(1000, done * 1000 / total_));
  // Redraw only when the figure changes, so that a short block size does not
  // turn into a flood of terminal writes.
  if (permille == lastPermille_) return;
  lastPermille_ = permille;
  constexpr int kWidth = 40;
  char bar[kWidth + 1];
  const int filled = permille * kWidth / 1000;
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kWidth] = '\0';
  std::fprintf(stderr, "\r[%s] %5.1f%%", bar, permille / 10.0);
  std::fflush(stderr);
}

void ProgressBar::Finish() {
  if (!enabled_) return;
  std::fprintf(stderr, "\r%*s\r", 50, "");
  std::fflush(stderr);
  enabled_ = false;
}

}  // namespace orvo::render

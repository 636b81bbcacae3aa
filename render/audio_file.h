// Sample sources and the sink the renderer streams through: files through
// libsndfile, and the built-in demo held in memory.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/atomic_file.h"

namespace orvo::render {

// Interleaved float frames, one or two channels: any file libsndfile reads
// (more than two channels are refused), or samples already in memory (the
// built-in demo).
class AudioSource {
 public:
  explicit AudioSource(const std::string& path);
  AudioSource(std::vector<float> interleaved, int channels, int sampleRate);
  ~AudioSource();
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  int channels() const { return info_.channels; }
  int sampleRate() const { return info_.samplerate; }
  // -1 when the file does not say.
  int64_t frames() const;
  // The file's major format and subtype, as libsndfile codes them (0 for
  // samples in memory).
  int format() const { return info_.format; }
  // Fills up to `frames` frames; returns how many, 0 at the end. Throws on a
  // read error.
  std::size_t Read(float* interleaved, std::size_t frames);

 private:
  std::string path_;
  SNDFILE* file_ = nullptr;
  SF_INFO info_{};
  std::vector<float> samples_;
  std::size_t position_ = 0;
};

// Writes a file that appears under its name only after Finish().
class SndfileSink {
 public:
  SndfileSink(const std::string& path, int format, int channels, int sampleRate);
  ~SndfileSink();
  void Write(const float* interleaved, std::size_t frames);
  void Finish();

 private:
  AtomicFile file_;
  SNDFILE* sndfile_ = nullptr;
  int channels_;
};

// A readable name for a libsndfile format code, e.g. "FLAC, 24-bit PCM".
std::string DescribeFormat(int format);

}  // namespace orvo::render

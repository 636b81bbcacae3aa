/*
 * Carries interleaved float audio in and out of libsndfile. A source pulls frames from an open
 * sound file or from a vector, a null file_ choosing the vector, so callers use one Read for both.
 * A sink passes the descriptor of its AtomicFile to libsndfile and writes frames in the order
 * given. Finish belongs after the last Write: it closes the sound file, then commits. A sink
 * destroyed without it is closed but not committed.
 */
#include "render/audio_file.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orvo::render {
namespace {

// Subtypes not listed count as integer, so a floating or lossy one left out here would have
// clipping switched on in its sink.
bool IsIntegerSubtype(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return false;
    default:
      return true;
  }
}

std::string FormatName(int command, int code) {
  SF_FORMAT_INFO info{};
  info.format = code;
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr) {
    return "format 0x" + std::to_string(code);
  }
  return info.name;
}

}  // namespace

std::string DescribeFormat(int format) {
  return FormatName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_TYPEMASK) + ", " +
         FormatName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_SUBMASK);
}

AudioSource::AudioSource(const std::string& path) : path_(path) {
  file_ = sf_open(path.c_str(), SFM_READ, &info_);
  // A failed open leaves no handle, so the reason is read through a null one.
  if (file_ == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  if (info_.channels < 1 || info_.channels > 2) {
    const int channels = info_.channels;
    // A constructor that throws gets no destructor call, so the handle has to be closed here.
    sf_close(file_);
    file_ = nullptr;
    throw std::runtime_error(path + ": has " + std::to_string(channels) +
                             " channels; only mono and stereo files can be rendered");
  }
}

AudioSource::AudioSource(std::vector<float> interleaved, int channels, int sampleRate)
    : samples_(std::move(interleaved)) {
  info_.channels = channels;
  info_.samplerate = sampleRate;
  // channels must be at least 1, since it divides: 96000 samples in stereo make 48000 frames.
  info_.frames = static_cast<sf_count_t>(samples_.size() / static_cast<std::size_t>(channels));
}

AudioSource::~AudioSource() {
  if (file_ != nullptr) sf_close(file_);
}

int64_t AudioSource::frames() const {
  return info_.frames == SF_COUNT_MAX ? -1 : static_cast<int64_t>(info_.frames);
}

std::size_t AudioSource::Read(float* interleaved, std::size_t frames) {
  if (file_ == nullptr) {
    const std::size_t channels = static_cast<std::size_t>(info_.channels);
    // n and position_ count samples, not frames: a request for 256 stereo frames copies at most
    // 512 floats.
    const std::size_t n = std::min(frames * channels, samples_.size() - position_);
    std::copy_n(samples_.data() + position_, n, interleaved);
    position_ += n;
    return n / channels;
  }
  const sf_count_t got = sf_readf_float(file_, interleaved, static_cast<sf_count_t>(frames));
  // A short read is normal at the end of a file; it is a failure only when libsndfile has recorded
  // an error.
  if (got < static_cast<sf_count_t>(frames) && sf_error(file_) != SF_ERR_NO_ERROR) {
    throw std::runtime_error(path_ + ": " + sf_strerror(file_));
  }
  return got < 0 ? 0 : static_cast<std::size_t>(got);
}

SndfileSink::SndfileSink(const std::string& path, int format, int channels, int sampleRate)
    : file_(path), channels_(channels) {
  SF_INFO info{};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  if (!sf_format_check(&info)) {
    throw std::runtime_error(path + ": libsndfile cannot write " + DescribeFormat(format) +
                             " with " + std::to_string(channels) + " channel(s) at " +
                             std::to_string(sampleRate) + " Hz");
  }
  // libsndfile closes the descriptor from now on, also when opening fails.
  sndfile_ = sf_open_fd(file_.fd(), SFM_WRITE, &info, SF_TRUE);
  file_.ReleaseDescriptor();
  if (sndfile_ == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
  // Processed audio may exceed full scale; integer formats then clip rather
  // than wrap around.
  if (IsIntegerSubtype(format)) sf_command(sndfile_, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

SndfileSink::~SndfileSink() {
  if (sndfile_ != nullptr) sf_close(sndfile_);
}

void SndfileSink::Write(const float* interleaved, std::size_t frames) {
  const sf_count_t put = sf_writef_float(sndfile_, interleaved, static_cast<sf_count_t>(frames));
  if (put != static_cast<sf_count_t>(frames)) {
    throw std::runtime_error(file_.finalPath() + ": " + sf_strerror(sndfile_));
  }
}

void SndfileSink::Finish() {
  sf_write_sync(sndfile_);
  const int error = sf_close(sndfile_);
  // Cleared whatever sf_close returned, so that the destructor does not close the handle again.
  // The message below goes by error number because the handle is gone.
  sndfile_ = nullptr;
  if (error != 0) {
    throw std::runtime_error(file_.finalPath() + ": " + sf_error_number(error));
  }
  file_.Commit();
}

}  // namespace orvo::render

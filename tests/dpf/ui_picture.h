// The face as a test sees it: what a window shows, read back from X11,
// written as a PNG for the README, and the checks both formats' UI tests
// make of it (drawn at all, how much two pictures differ, where the
// reduction bar ends against where its reading puts it).
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "dpf/ui_layout.h"
#include "lv2/ports.h"

namespace orvo::test {

namespace ui = orvo::dpf::ui;

// What a window shows, 0xRRGGBB a pixel, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// As a PNG (8-bit RGB, one deflated stream): true if written.
inline bool WritePng(const Picture& p, const std::string& path) {
  std::vector<unsigned char> raw;
  raw.reserve(static_cast<std::size_t>(p.height) * (1 + 3 * p.width));
  for (int y = 0; y < p.height; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < p.width; ++x) {
      const uint32_t c = p.At(x, y);
      raw.push_back(static_cast<unsigned char>(c >> 16));
      raw.push_back(static_cast<unsigned char>(c >> 8));
      raw.push_back(static_cast<unsigned char>(c));
    }
  }
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> deflated(size);
  if (compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) return false;
  deflated.resize(size);

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const auto be32 = [](uint32_t v, unsigned char* out) {
    out[0] = static_cast<unsigned char>(v >> 24);
    out[1] = static_cast<unsigned char>(v >> 16);
    out[2] = static_cast<unsigned char>(v >> 8);
    out[3] = static_cast<unsigned char>(v);
  };
  const auto chunk = [&](const char* type, const unsigned char* data, std::size_t n) {
    unsigned char head[8];
    be32(static_cast<uint32_t>(n), head);
    std::memcpy(head + 4, type, 4);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    if (n > 0) crc = crc32(crc, data, static_cast<uInt>(n));
    unsigned char tail[4];
    be32(static_cast<uint32_t>(crc), tail);
    std::fwrite(head, 1, 8, f);
    if (n > 0) std::fwrite(data, 1, n, f);
    std::fwrite(tail, 1, 4, f);
  };
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::fwrite(kSignature, 1, 8, f);
  unsigned char header[13] = {};
  be32(static_cast<uint32_t>(p.width), header);
  be32(static_cast<uint32_t>(p.height), header + 4);
  header[8] = 8;  // bits per sample
  header[9] = 2;  // RGB
  chunk("IHDR", header, sizeof header);
  chunk("IDAT", deflated.data(), deflated.size());
  chunk("IEND", nullptr, 0);
  return std::fclose(f) == 0;
}

// What `window` shows now, `width` by `height` from its corner.
inline Picture WindowPicture(Display* display, Window window, int width, int height) {
  XSync(display, False);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("XGetImage");
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      p.pixels[static_cast<std::size_t>(y) * width + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return p;
}

// How many of the picture's pixels differ from another's.
inline int Differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height;
  int n = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) n += a.pixels[i] != b.pixels[i];
  return n;
}

// Not blank: many colours, none covering nearly all of it; and drawn to
// the window's size, the ground in every corner.
inline void ExpectDrawn(const Picture& p) {
  for (int x : {1, p.width - 2}) {
    for (int y : {1, p.height - 2}) {
      EXPECT_EQ(p.At(x, y), ui::kBackgroundColour) << "at " << x << ", " << y;
    }
  }
  std::set<uint32_t> colours(p.pixels.begin(), p.pixels.end());
  EXPECT_GT(colours.size(), 50u) << "a face of few colours: blank, or not drawn";
  std::size_t most = 0;
  for (uint32_t c : colours) {
    most = std::max<std::size_t>(most, static_cast<std::size_t>(std::count(p.pixels.begin(), p.pixels.end(), c)));
  }
  EXPECT_LT(most, p.pixels.size() * 9 / 10);
}

inline bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {16, 8, 0}) {
    if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > tolerance) return false;
  }
  return true;
}

// Where the reduction bar ends below the track's top, in pixels, read down
// the track's middle at `scale` pixels a unit; -1 if there is no bar.
inline double ReductionBarEnd(const Picture& p, double scale = 1) {
  const ui::Box& t = ui::kReductionMeter;
  const int x = static_cast<int>(t.CentreX() * scale);
  const int top = static_cast<int>(std::ceil(t.y * scale));
  const int bottom = static_cast<int>((t.y + t.h) * scale);
  int last = -1;
  for (int y = top; y < bottom; ++y) {
    if (Near(p.At(x, y), ui::kReductionColour, 24)) last = y;
  }
  return last < 0 ? -1 : last + 1 - t.y * scale;
}

// Where the bar should end for a reading: the square root of the reduction
// over the meter's range, down the track.
inline double ExpectedBarEnd(double reductionDb, double scale = 1) {
  const double range = lv2::kMeters[lv2::kGainReduction].maximum;
  return std::sqrt(std::clamp(reductionDb, 0.0, range) / range) * ui::kReductionMeter.h * scale;
}

}  // namespace orvo::test

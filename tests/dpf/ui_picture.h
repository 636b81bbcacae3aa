// The face as a test on Linux sees it: what a window shows, read back from
// X11, and written as a PNG for the README; the checks made of it are
// tests/dpf/picture_checks.h's.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/dpf/picture_checks.h"

namespace orvo::test {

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

}  // namespace orvo::test

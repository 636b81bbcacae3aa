// A host's side of the plug-ins' UIs on Windows (and under wine): a
// top-level Win32 window of ours that a UI is embedded in as a child
// (CLAP_WINDOW_API_WIN32, VST3's "HWND"), the thread's messages pumped as a
// host's UI thread does (DPF's UI on Windows runs on timers of its own
// window, so the pump is all its idle needs), and what a UI's window has
// drawn read back as a picture.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <GL/gl.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tests/dpf/picture_checks.h"

namespace orvo::test {

class HostWindow {
 public:
  // A window whose client area is `width` by `height`, shown at (x, y).
  HostWindow(int width, int height, int x = 0, int y = 0) {
    static const wchar_t* const kClass = RegisterOnce();
    RECT r{0, 0, width, height};
    constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&r, kStyle, FALSE, 0);
    hwnd_ = CreateWindowExW(0, kClass, L"orvo host", kStyle, x, y, r.right - r.left, r.bottom - r.top, nullptr,
                            nullptr, GetModuleHandleW(nullptr), nullptr);
    if (hwnd_ == nullptr) throw std::runtime_error("CreateWindowExW: error " + std::to_string(GetLastError()));
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    UpdateWindow(hwnd_);
  }
  // Under a virtual X server there is no window manager, and wine waits
  // two seconds for one to take the window away.
  ~HostWindow() { DestroyWindow(hwnd_); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  // The client area made `width` by `height`, as a host fits its window to
  // the UI it is to hold.
  void SetClientSize(int width, int height) {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE, 0);
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  // The UI's window, once embedded; null before and after.
  HWND Child() const { return GetWindow(hwnd_, GW_CHILD); }
  int ChildCount() const {
    int n = 0;
    for (HWND c = Child(); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) ++n;
    return n;
  }

 private:
  static const wchar_t* RegisterOnce() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = L"orvo_host_window";
    if (RegisterClassExW(&wc) == 0) throw std::runtime_error("RegisterClassExW");
    return wc.lpszClassName;
  }

  HWND hwnd_ = nullptr;
};

// A window's client area, in pixels.
inline SIZE ClientSize(HWND w) {
  RECT r{};
  GetClientRect(w, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// How many windows this process has, top-level and message-only (a UI's
// helper windows, such as one that only carries a timer, are either).
inline int WindowsOfThisProcess() {
  struct Count {
    DWORD process;
    int n;
    void Add(HWND w) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      n += owner == process;
    }
    static BOOL CALLBACK Each(HWND w, LPARAM c) {
      reinterpret_cast<Count*>(c)->Add(w);
      return TRUE;
    }
  } count{GetCurrentProcessId(), 0};
  EnumWindows(Count::Each, reinterpret_cast<LPARAM>(&count));
  for (HWND w = FindWindowExW(HWND_MESSAGE, nullptr, nullptr, nullptr); w != nullptr;
       w = FindWindowExW(HWND_MESSAGE, w, nullptr, nullptr)) {
    count.Add(w);
  }
  return count.n;
}

// Every message of this thread in its queue dispatched, but not past `end`
// (GetTickCount64's): a UI that keeps asking to be painted keeps the queue
// from running dry.
inline void DispatchMessages(ULONGLONG end) {
  MSG msg;
  while (GetTickCount64() < end && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// For `ms`, every message of this thread dispatched as it comes.
inline void PumpMessages(int ms) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(ms);
  do {
    DispatchMessages(end);
    Sleep(1);
  } while (GetTickCount64() < end);
}

// What the UI in `child` last drew, `width` by `height` from its corner.
// Wine renders a child window's OpenGL off the screen and its copy onto the
// window never lands (wine 8.0 gives a child window's DC no X drawable to
// copy to), so neither GDI nor the X server sees it; the
// frame is read from the window's GL drawable itself, through a context of
// ours on the window's DC (wine keeps one drawable a window, whichever
// context draws to it). Its back buffer, as the UI left it at its last
// swap: Mesa's software renderer swaps by copying. Called between frames,
// from the thread the UI draws on.
inline Picture GlPicture(HWND child, int width, int height) {
  const HGLRC wasContext = wglGetCurrentContext();
  const HDC wasDc = wglGetCurrentDC();
  const HDC dc = GetDC(child);
  const HGLRC ours = dc != nullptr && GetPixelFormat(dc) != 0 ? wglCreateContext(dc) : nullptr;
  if (ours == nullptr || !wglMakeCurrent(dc, ours)) {
    if (ours != nullptr) wglDeleteContext(ours);
    if (dc != nullptr) ReleaseDC(child, dc);
    throw std::runtime_error("no GL context on the UI's window");
  }
  std::vector<uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const GLenum error = glGetError();
  wglMakeCurrent(wasDc, wasContext);
  wglDeleteContext(ours);
  ReleaseDC(child, dc);
  if (error != GL_NO_ERROR) throw std::runtime_error("glReadPixels: error " + std::to_string(error));
  Picture p;
  p.width = width;
  p.height = height;
  p.pixels.resize(static_cast<std::size_t>(width) * height);
  // GL's rows run from the bottom.
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = rgba.data() + static_cast<std::size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = row + x * 4;
      p.pixels[static_cast<std::size_t>(y) * width + x] = uint32_t{px[0]} << 16 | uint32_t{px[1]} << 8 | px[2];
    }
  }
  return p;
}

}  // namespace orvo::test

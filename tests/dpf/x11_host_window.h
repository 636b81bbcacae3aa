// A host's side of the plug-ins' UIs on Linux: a top-level X11 window of
// ours that a UI is embedded in (CLAP_WINDOW_API_X11, VST3's
// "X11EmbedWindowID", LV2's ui:parent), mapped before the UI is given it,
// as a host's window is on screen before the UI opens in it.
#pragma once

#include <X11/Xlib.h>

namespace orvo::test {

// A new window at (x, y) of `width` by `height`, once the server has mapped
// it.
inline Window MapHostWindow(Display* display, int x, int y, int width, int height) {
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, 0);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  for (XEvent e;;) {
    XNextEvent(display, &e);
    if (e.type == MapNotify && e.xmap.window == window) break;
  }
  return window;
}

// Destroyed, once the server has done it.
inline void DestroyHostWindow(Display* display, Window window) {
  XDestroyWindow(display, window);
  XSync(display, False);
}

// Every event the server has sent us so far, read and let go.
inline void DrainEvents(Display* display) {
  while (XPending(display) > 0) {
    XEvent e;
    XNextEvent(display, &e);
  }
}

}  // namespace orvo::test

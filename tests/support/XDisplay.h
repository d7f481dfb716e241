#pragma once
// The X display named by DISPLAY, kept apart: Xlib's macros (Status, Expose …) would clash with
// the names of code that only passes the display on.

#include <memory>

struct XDisplayClose {
  void operator()(void* display) const;
};
// Null when there is no display to open.
using XDisplay = std::unique_ptr<void, XDisplayClose>;
XDisplay OpenXDisplay();

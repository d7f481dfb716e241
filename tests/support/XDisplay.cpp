/*
 * Holds the display as a void pointer, cast back only to close it.
 */
#include "support/XDisplay.h"

#include <X11/Xlib.h>

void XDisplayClose::operator()(void* display) const {
  XCloseDisplay(static_cast<Display*>(display));
}

XDisplay OpenXDisplay() {
  return XDisplay(XOpenDisplay(nullptr));
}

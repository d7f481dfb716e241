/*
 * Forwards each Display call unchanged to OpenCV's classic highgui functions and keeps no state.
 */
#include "keying/Display.h"

#include <opencv2/highgui/highgui_c.h>

void HighGuiDisplay::NamedWindow(const char* name, int flags) {
  cvNamedWindow(name, flags);
}

void HighGuiDisplay::ShowImage(const char* name, const IplImage* image) {
  cvShowImage(name, image);
}

int HighGuiDisplay::WaitKey(int delay) {
  return cvWaitKey(delay);
}

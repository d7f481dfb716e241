/*
 * Holds the shared background picture and stop flag; a failed load leaves Background null until
 * EnsureBackground fills it.
 */
#include "app/Startup.h"

#include "common/ImageFiles.h"

// LoadBackground assigns this during app/main.cpp's static initialization, so it must be
// constant-initialized.
ImagePtr Background;
bool StopRequested = false;

namespace {
const char* const BackgroundFile = "naranjos.jpg";
constexpr int LoadAsColour = 1;
constexpr int FallbackSide = 100;
}  // namespace

void LoadBackground() {
  Background = LoadImage(BackgroundFile, LoadAsColour);
}

void EnsureBackground() {
  if (Background) return;
  Background.reset(cvCreateImage(cvSize(FallbackSide, FallbackSide), IPL_DEPTH_8U, 3));
  cvSet(Background.get(), cvScalar(0, 0, 255, 0));  // blue, green, red: pure red
}

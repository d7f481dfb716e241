#pragma once
// What shows through where the key removes the scene, a frame at a time.

#include <memory>

#include <opencv2/core.hpp>

#include "render/Settings.h"

class Backdrop {
 public:
  virtual ~Backdrop() = default;
  // The backdrop for the next output frame: 8-bit BGR of the frame size.
  virtual const cv::Mat& Next() = 0;
};

// The backdrop the settings ask for, fitted to frameSize; null when the output has none (a matte,
// or transparency). Throws InputError when its picture or video cannot be read.
std::unique_ptr<Backdrop> MakeBackdrop(const Settings& settings, cv::Size frameSize);
// Whether the default backdrop is the working folder's picture, readable, rather than plain red.
bool DefaultPictureThere();

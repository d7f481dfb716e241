#pragma once
// What shows through where the key removes the scene, a frame at a time.

#include <cstdint>
#include <memory>

#include <opencv2/core.hpp>

#include "common/YuvImage.h"
#include "render/Settings.h"
#include "render/media/FrameStream.h"
#include "render/media/YuvConverter.h"

class BackdropSource {
 public:
  virtual ~BackdropSource() = default;
  // The backdrop for the next output frame: 8-bit BGR of the frame size.
  virtual const cv::Mat& Next() = 0;
  // True when every frame gets the same backdrop.
  virtual bool Still() const = 0;
  // Passes over the backdrops of that many frames, so that a part starting mid-clip shows what
  // one run shows there.
  virtual void Pass(int64_t frames) { (void)frames; }
};

// A backdrop in the planes of a YUV layout, for frames keyed in theirs: converted as the output
// would convert it, once when it is still.
class PlanarBackdrop {
 public:
  // size: the frames'. Throws MediaError when the layout cannot be converted to.
  PlanarBackdrop(BackdropSource& backdrop, const YuvLayout& layout, cv::Size size);
  const YuvImage& Next();

 private:
  BackdropSource& backdrop_;
  YuvConverter converter_;
  YuvImage planes_;
};

// The backdrop the settings ask for, fitted to frameSize; null when the output has none (a matte,
// or transparency). Throws InputError when its picture or video cannot be read.
std::unique_ptr<BackdropSource> MakeBackdrop(const Settings& settings, cv::Size frameSize);
// The same picture, 8-bit BGR of the frame size, behind every frame.
std::unique_ptr<BackdropSource> MakeStillBackdrop(cv::Mat picture);
// Whether the default backdrop is the working folder's picture, readable, rather than plain red.
bool DefaultPictureThere();

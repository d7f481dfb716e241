#pragma once
// Video sources as the run sees them: a handle that yields frames it owns, and the two ways to
// open one. OpenCV's classic capture calls no longer work, so this sits on cv::VideoCapture.

#include <memory>
#include <string>

#include <opencv2/core/core_c.h>
#include <opencv2/core.hpp>

class Capture {
 public:
  virtual ~Capture() = default;
  // The next frame, owned by the capture and valid until the next call; null at the end.
  virtual const IplImage* QueryFrame() = 0;
  // Returns whether the source took the setting.
  virtual bool SetProperty(int property, double value) = 0;
};

using CapturePtr = std::unique_ptr<Capture>;

// Where the run gets its captures; tests hand it their own.
class VideoSources {
 public:
  virtual ~VideoSources() = default;
  // Null when no camera opens. A negative index takes the first camera found.
  virtual CapturePtr OpenCamera(int index) = 0;
  // Null when the file is missing or no video the library can decode.
  virtual CapturePtr OpenFile(const std::string& path) = 0;
};

// Cameras and files through OpenCV. Every frame it yields is 8-bit, 3-channel and of the first
// frame's size, whatever a property change makes the source deliver afterwards.
// Each capture reads the next frame on a thread of its own while the run keys the current one: a
// file every frame, one ahead; a camera its newest frame, older unread ones dropped. A property
// change waits for the frame being read ahead, which keeps the old settings, and shows from the
// frame after it.
class OpenCvSources final : public VideoSources {
 public:
  CapturePtr OpenCamera(int index) override;
  CapturePtr OpenFile(const std::string& path) override;
};

// Brings a decoded frame to the 8-bit 3-channel type and the given size.
void ConformFrame(const cv::Mat& decoded, cv::Size size, cv::Mat& frame);

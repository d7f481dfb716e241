#pragma once
// The owner of a classic image handle: whatever path leaves its scope, the image is released.

#include <memory>

#include <opencv2/core/core_c.h>

struct ImageRelease {
  void operator()(IplImage* image) const { cvReleaseImage(&image); }
};

using ImagePtr = std::unique_ptr<IplImage, ImageRelease>;

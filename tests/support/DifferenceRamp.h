#pragma once
// A frame that differs from its plate by every level, for the soft key and what carries its alpha.

#include <opencv2/core.hpp>

// One row whose blue channel differs from a black plate by 0, 1, ... 255 along x: wider than a
// vector, so both the vector and the scalar paths run.
struct Ramp {
  cv::Mat frame, plate;
};

Ramp DifferenceRamp();

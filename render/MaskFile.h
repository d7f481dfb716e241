#pragma once
// The garbage matte a job keys with (--mask): a picture painted over a frame, black where the
// scene always goes, white where the subject always stays, grey elsewhere.

#include <opencv2/core.hpp>

#include "matte/GarbageMatte.h"
#include "render/Settings.h"

// The --mask picture in grey, its own size; empty when none was asked for. Read before the plate
// pass, so that a bad one fails at once. Throws InputError when it cannot be read.
cv::Mat ReadMask(const Settings& settings);
// The mask stretched to frameSize without blending its black and white into grey; an empty
// GarbageMatte for an empty mask.
GarbageMatte FitMask(const cv::Mat& mask, cv::Size frameSize);

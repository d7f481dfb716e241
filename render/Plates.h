#pragma once
// The plate a job keys against, built as the settings ask: from the input itself, or from a
// picture or video of the empty scene.

#include <cstdint>
#include <functional>
#include <string>

#include <opencv2/core.hpp>

#include "render/Settings.h"

// How many frames a median plate takes from the whole input: an odd number, so that the median
// is a value one of them has, and enough that people crossing the scene are outvoted.
constexpr int MedianPlateSamples = 31;

struct PlateModel {
  cv::Mat image;  // 8-bit BGR: the empty scene
  cv::Mat noise;  // how much each pixel moves on its own; empty when no samples measured it
};

struct PlateProgress {
  std::function<void(int64_t total)> start;  // the frames the plate pass reads
  std::function<void(int64_t done)> advance;
  std::function<bool()> stopRequested;
};

class InputFile;

// frameCount: the input's, for spreading samples and checking ranges. Throws InputError (a range
// beyond the clip, a plate that cannot be read or whose size differs from the input's),
// MediaError, or Interrupted.
// The noise is measured when the key is noise-aware and the plate comes from spread samples (the
// automatic plate, a frame range, a live source).
PlateModel BuildPlate(const Settings& settings, const std::string& input, int64_t frameCount,
                      const PlateProgress& progress);

// A live source's plate: the median of frames over its first seconds (the settings'), or the
// plate file. Throws as BuildPlate.
PlateModel BuildLivePlate(const Settings& settings, InputFile& source,
                          const PlateProgress& progress);

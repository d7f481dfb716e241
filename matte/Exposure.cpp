#include "matte/Exposure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "matte/RowBands.h"

namespace {

// About this many pixels are sampled whatever the frame's size: a steady fit for a fraction of a
// millisecond.
constexpr double SamplePixels = 4096;
// A channel at full scale may be clipped, and then no longer follows the gain.
constexpr int Clipped = 255;
// Plate values darker than this say little about a ratio.
constexpr int DarkestForRatio = 16;
// With fewer samples than this share agreeing, the frame says too little about its exposure.
constexpr double LeastAgreeing = 0.1;
// With more than this share agreeing with the start, a fresh start is not worth looking for.
constexpr double EnoughAgreeing = 0.5;
// Plate values spread less than this (standard deviation, in levels) pin down a gain, not a gain
// and an offset.
constexpr double LeastSpread = 12;
constexpr float LeastGain = 0.25f, MostGain = 4, MostOffset = 64;
constexpr int Rounds = 3;

struct Sample {
  std::array<uchar, 3> plate, frame;
};

// Every pixel of two grids of one size, but those a channel of which may be clipped.
std::vector<Sample> GridSamples(const cv::Mat& frame, const cv::Mat& plate) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && frame.size() == plate.size());
  std::vector<Sample> samples;
  samples.reserve(frame.total());
  for (int y = 0; y < frame.rows; ++y) {
    const uchar* f = frame.ptr(y);
    const uchar* p = plate.ptr(y);
    for (int x = 0; x < frame.cols; ++x) {
      const uchar* fx = f + 3 * x;
      const uchar* px = p + 3 * x;
      if (std::max({fx[0], fx[1], fx[2], px[0], px[1], px[2]}) >= Clipped) continue;
      samples.push_back({{px[0], px[1], px[2]}, {fx[0], fx[1], fx[2]}});
    }
  }
  return samples;
}

bool Agrees(const Sample& s, const Exposure& e, float tolerance) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(s.frame[c] - (e.gain[c] * s.plate[c] + e.offset[c])) > tolerance) return false;
  }
  return true;
}

int CountAgreeing(const std::vector<Sample>& samples, const Exposure& e, float tolerance) {
  return static_cast<int>(std::count_if(samples.begin(), samples.end(),
                                        [&](const Sample& s) { return Agrees(s, e, tolerance); }));
}

// A gain alone, each channel's median ratio: a subject over less than half of the samples cannot
// move it, however far the exposure has gone.
Exposure MedianRatio(const std::vector<Sample>& samples) {
  Exposure e;
  std::vector<float> ratios;
  ratios.reserve(samples.size());
  for (int c = 0; c < 3; ++c) {
    ratios.clear();
    for (const Sample& s : samples) {
      if (s.plate[c] >= DarkestForRatio)
        ratios.push_back(static_cast<float>(s.frame[c]) / s.plate[c]);
    }
    if (ratios.empty()) continue;
    auto middle = ratios.begin() + ratios.size() / 2;
    std::nth_element(ratios.begin(), middle, ratios.end());
    e.gain[c] = std::clamp(*middle, LeastGain, MostGain);
  }
  return e;
}

// Least squares over the samples that agree with e; where the agreeing plate values barely spread,
// a gain through zero.
Exposure FitAgreeing(const std::vector<Sample>& samples, const Exposure& e, float tolerance) {
  double n = 0;
  cv::Vec3d sumP, sumF, sumPP, sumPF;
  for (const Sample& s : samples) {
    if (!Agrees(s, e, tolerance)) continue;
    ++n;
    for (int c = 0; c < 3; ++c) {
      sumP[c] += s.plate[c];
      sumF[c] += s.frame[c];
      sumPP[c] += double(s.plate[c]) * s.plate[c];
      sumPF[c] += double(s.plate[c]) * s.frame[c];
    }
  }
  if (n == 0) return e;
  Exposure fit;
  for (int c = 0; c < 3; ++c) {
    const double mean = sumP[c] / n;
    const double variance = sumPP[c] / n - mean * mean;
    double gain = 1, offset = 0;
    if (variance >= LeastSpread * LeastSpread) {
      gain = (sumPF[c] / n - mean * sumF[c] / n) / variance;
      offset = sumF[c] / n - gain * mean;
    } else if (sumPP[c] > 0) {
      gain = sumPF[c] / sumPP[c];
    }
    fit.gain[c] = std::clamp(static_cast<float>(gain), LeastGain, MostGain);
    fit.offset[c] = std::clamp(static_cast<float>(offset), -MostOffset, MostOffset);
  }
  return fit;
}

#if CV_SIMD
// One channel's gain·v + offset, rounded to the nearest (ties to even) and saturated: the rule of
// saturate_cast<uchar> on floats, a lane at a time.
cv::v_uint8 Exposed(const cv::v_uint8& v, const cv::v_float32& gain, const cv::v_float32& offset) {
  cv::v_uint16 halves[2];
  cv::v_expand(v, halves[0], halves[1]);
  cv::v_int16 packed[2];
  for (int h = 0; h < 2; ++h) {
    cv::v_uint32 quarters[2];
    cv::v_expand(halves[h], quarters[0], quarters[1]);
    cv::v_int32 levels[2];
    for (int q = 0; q < 2; ++q) {
      levels[q] = cv::v_round(cv::v_cvt_f32(cv::v_reinterpret_as_s32(quarters[q])) * gain + offset);
    }
    packed[h] = cv::v_pack(levels[0], levels[1]);
  }
  return cv::v_pack_u(packed[0], packed[1]);
}
#endif

}  // namespace

cv::Mat ExposureGrid(const cv::Mat& image) {
  CV_Assert(image.type() == CV_8UC3);
  const int step = std::max(1, static_cast<int>(std::sqrt(image.total() / SamplePixels)));
  const int first = step / 2;
  cv::Mat grid(std::max(0, (image.rows - first + step - 1) / step),
               std::max(0, (image.cols - first + step - 1) / step), CV_8UC3);
  for (int row = 0; row < grid.rows; ++row) {
    const cv::Vec3b* from = image.ptr<cv::Vec3b>(first + row * step) + first;
    cv::Vec3b* to = grid.ptr<cv::Vec3b>(row);
    for (int column = 0; column < grid.cols; ++column) to[column] = from[column * step];
  }
  return grid;
}

Exposure EstimateExposure(const cv::Mat& frame, const cv::Mat& plate, int tolerance,
                          const Exposure& start) {
  CV_Assert(frame.size() == plate.size());
  return EstimateExposureOnGrids(ExposureGrid(frame), ExposureGrid(plate), tolerance, start);
}

Exposure EstimateExposureOnGrids(const cv::Mat& frameGrid, const cv::Mat& plateGrid, int tolerance,
                                 const Exposure& start) {
  const std::vector<Sample> samples = GridSamples(frameGrid, plateGrid);
  const float within = static_cast<float>(std::max(tolerance, 1));
  Exposure best = start;
  int agreeing = CountAgreeing(samples, start, within);
  if (agreeing <= EnoughAgreeing * samples.size()) {
    for (const Exposure& fresh : {Exposure{}, MedianRatio(samples)}) {
      const int count = CountAgreeing(samples, fresh, within);
      if (count > agreeing) {
        best = fresh;
        agreeing = count;
      }
    }
  }
  if (agreeing == 0 || agreeing < LeastAgreeing * samples.size()) return start;
  for (int round = 0; round < Rounds; ++round) best = FitAgreeing(samples, best, within);
  return best;
}

float ExposureDistance(const Exposure& a, const Exposure& b) {
  float largest = 0;
  for (int c = 0; c < 3; ++c) {
    const float offset = a.offset[c] - b.offset[c];
    const float top = (a.gain[c] - b.gain[c]) * 255 + offset;
    largest = std::max({largest, std::abs(offset), std::abs(top)});
  }
  return largest;
}

void ApplyExposure(const cv::Mat& plate, const Exposure& exposure, cv::Mat& out) {
  CV_Assert(plate.type() == CV_8UC3);
  // One table for each position in a pixel, for the bytes past the last whole vector of a row.
  std::array<std::array<uchar, 256>, 3> tables;
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      tables[c][v] = cv::saturate_cast<uchar>(exposure.gain[c] * v + exposure.offset[c]);
    }
  }
  out.create(plate.size(), CV_8UC3);
  cv::parallel_for_(
      cv::Range(0, plate.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* p = plate.ptr(y);
          uchar* o = out.ptr(y);
          int x = 0;
#if CV_SIMD
          constexpr int Lanes = cv::v_uint8::nlanes;
          for (; x <= plate.cols - Lanes; x += Lanes) {
            cv::v_uint8 channels[3];
            cv::v_load_deinterleave(p + 3 * x, channels[0], channels[1], channels[2]);
            for (int c = 0; c < 3; ++c) {
              channels[c] = Exposed(channels[c], cv::vx_setall_f32(exposure.gain[c]),
                                    cv::vx_setall_f32(exposure.offset[c]));
            }
            cv::v_store_interleave(o + 3 * x, channels[0], channels[1], channels[2]);
          }
#endif
          for (x *= 3; x < 3 * plate.cols; x += 3) {
            o[x] = tables[0][p[x]];
            o[x + 1] = tables[1][p[x + 1]];
            o[x + 2] = tables[2][p[x + 2]];
          }
        }
      },
      RowBands(plate));
}

void MatchExposure(cv::Mat& sample, const cv::Mat& plate) {
  CV_Assert(sample.size() == plate.size());
  MatchExposure(sample, ExposureGrid(sample), ExposureGrid(plate));
}

void MatchExposure(cv::Mat& sample, const cv::Mat& sampleGrid, const cv::Mat& plateGrid) {
  // A frame agrees with a plate made from its own clip within this many levels where it shows the
  // scene, whatever the threshold the key is given later.
  constexpr int SampleTolerance = 15;
  const Exposure found =
      EstimateExposureOnGrids(sampleGrid, plateGrid, SampleTolerance, Exposure{});
  if (ExposureDistance(found, Exposure{}) == 0) return;
  Exposure inverse;
  for (int c = 0; c < 3; ++c) {
    inverse.gain[c] = 1 / found.gain[c];
    inverse.offset[c] = -found.offset[c] / found.gain[c];
  }
  ApplyExposure(sample, inverse, sample);
}

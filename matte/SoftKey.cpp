#include "matte/SoftKey.h"

#include <algorithm>
#include <array>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "matte/HardKey.h"
#include "matte/PixelDifference.h"
#include "matte/RowBands.h"

namespace {

// Alpha for d − threshold + 255, so that one table serves every threshold.
using Ramp = std::array<uchar, 511>;

// softness above 0: a softness of 0 is the hard key's step.
Ramp MakeRamp(int softness) {
  Ramp ramp;
  for (int i = 0; i < static_cast<int>(ramp.size()); ++i) {
    const int above = i - 255 + softness;  // d − (threshold − softness)
    const int clamped = std::clamp(above, 0, 2 * softness);
    ramp[i] = static_cast<uchar>((510 * clamped + 2 * softness) / (4 * softness));
  }
  return ramp;
}

// out[x] = the ramp's alpha for difference[x] against threshold[x]. Most pixels lie beyond the
// ramp on one side or the other, where whole vectors are 0 or 255 without the table.
void RampRow(const uchar* difference, const uchar* threshold, const Ramp& ramp, int softness,
             uchar* out, int width) {
  const uchar* centre = ramp.data() + 255;
  int x = 0;
#if CV_SIMD
  const cv::v_uint8 soft = cv::vx_setall_u8(static_cast<uchar>(softness));
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    const cv::v_uint8 d = cv::vx_load(difference + x), t = cv::vx_load(threshold + x);
    // Saturating differences: d ≤ t − softness, or d ≥ t + softness.
    const cv::v_uint8 below = (t - d) >= soft, above = (d - t) >= soft;
    if (cv::v_check_all(below | above)) {
      cv::v_store(out + x, above);
      continue;
    }
    for (int i = x; i < x + cv::v_uint8::nlanes; ++i) out[i] = centre[difference[i] - threshold[i]];
  }
#endif
  for (; x < width; ++x) out[x] = centre[difference[x] - threshold[x]];
}

void CheckInputs(const cv::Mat& frame, const cv::Mat& plate, int softness) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && frame.size() == plate.size());
  CV_Assert(softness >= 0 && softness <= 255);
}

// keyRow(difference, y, alpha row) turns a row of largest differences into alpha.
template <class KeyRow>
void KeyRows(const cv::Mat& frame, const cv::Mat& plate, cv::Mat& alpha, KeyRow keyRow) {
  alpha.create(frame.size(), CV_8UC1);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        std::vector<uchar> difference(frame.cols);
        for (int y = rows.start; y < rows.end; ++y) {
          LargestDifferences(frame.ptr(y), plate.ptr(y), difference.data(), frame.cols);
          keyRow(difference.data(), y, alpha.ptr(y));
        }
      },
      RowBands(frame));
}

}  // namespace

void SoftKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, int threshold, int softness,
                  cv::Mat& alpha) {
  CheckInputs(frame, plate, softness);
  CV_Assert(threshold >= 0 && threshold <= 255);
  if (softness == 0) {
    HardKeyAlpha(frame, plate, threshold, alpha);
    return;
  }
  const Ramp ramp = MakeRamp(softness);
  const std::vector<uchar> everywhere(frame.cols, static_cast<uchar>(threshold));
  KeyRows(frame, plate, alpha, [&](const uchar* difference, int, uchar* out) {
    RampRow(difference, everywhere.data(), ramp, softness, out, frame.cols);
  });
}

void SoftKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& thresholds,
                  int softness, cv::Mat& alpha) {
  CheckInputs(frame, plate, softness);
  CV_Assert(thresholds.type() == CV_8UC1 && thresholds.size() == frame.size());
  const int width = frame.cols;
  if (softness == 0) {
    // The step needs no table: a vector of comparisons at a time.
    KeyRows(frame, plate, alpha, [&](const uchar* difference, int y, uchar* out) {
      const uchar* threshold = thresholds.ptr(y);
      int x = 0;
#if CV_SIMD
      for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
        cv::v_store(out + x, cv::vx_load(difference + x) > cv::vx_load(threshold + x));
      }
#endif
      for (; x < width; ++x) out[x] = difference[x] > threshold[x] ? 255 : 0;
    });
    return;
  }
  const Ramp ramp = MakeRamp(softness);
  KeyRows(frame, plate, alpha, [&](const uchar* difference, int y, uchar* out) {
    RampRow(difference, thresholds.ptr(y), ramp, softness, out, width);
  });
}

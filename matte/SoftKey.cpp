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

// The threshold of each pixel of a row: its own, or one for all.
class RowThresholds {
 public:
  RowThresholds(const cv::Mat& thresholds, int threshold, int width)
      : thresholds_(thresholds),
        everywhere_(thresholds.empty() ? width : 0, static_cast<uchar>(threshold)) {}
  const uchar* At(int y, int x) const {
    return thresholds_.empty() ? everywhere_.data() : thresholds_.ptr(y) + x;
  }

 private:
  const cv::Mat& thresholds_;
  std::vector<uchar> everywhere_;
};

// least[x] = min(least[x], values[x]).
void KeepLeast(const uchar* values, uchar* least, int width) {
  int x = 0;
#if CV_SIMD
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    cv::v_store(least + x, cv::v_min(cv::vx_load(least + x), cv::vx_load(values + x)));
  }
#endif
  for (; x < width; ++x) least[x] = std::min(least[x], values[x]);
}

// Pixels a row is taken in once its first difference is known: a stretch whose every pixel already
// keys as the scene needs no other, since the least of the rest can only key it so too.
constexpr int Stretch = 64;

// Whether any of width pixels from x might key above 0: a difference above its threshold less the
// softness. Where the two add past 255 it is taken as might.
bool MightStay(const uchar* least, const uchar* threshold, int softness, int x, int width) {
  int i = x;
#if CV_SIMD
  const cv::v_uint8 soft = cv::vx_setall_u8(static_cast<uchar>(softness));
  const cv::v_uint8 full = cv::vx_setall_u8(255);
  for (; i <= x + width - cv::v_uint8::nlanes; i += cv::v_uint8::nlanes) {
    const cv::v_uint8 raised = cv::vx_load(least + i) + soft;  // saturating
    if (cv::v_check_any((raised > cv::vx_load(threshold + i)) | (raised == full))) return true;
  }
#endif
  for (; i < x + width; ++i) {
    if (least[i] + softness > threshold[i]) return true;
  }
  return false;
}

// The least difference of each pixel of row y of box from the scenes at the offsets, as far as its
// key needs: where the first difference keys a stretch as the scene, that one.
void LeastDifferences(const cv::Mat& frame, const std::vector<const cv::Mat*>& scenes,
                      const std::vector<cv::Point>& offsets, cv::Rect box, int y,
                      const uchar* threshold, int softness, uchar* least, uchar* scratch) {
  // (0, 0) comes first and covers the whole row.
  LargestDifferences(frame.ptr(y) + 3 * box.x, scenes.front()->ptr(y) + 3 * box.x, least,
                     box.width);
  if (scenes.size() == 1 && offsets.size() == 1) return;
  for (int begin = 0; begin < box.width; begin += Stretch) {
    const int end = std::min(begin + Stretch, box.width);
    if (!MightStay(least, threshold, softness, begin, end - begin)) continue;
    for (const cv::Point offset : offsets) {
      const int sceneY = y + offset.y;
      if (sceneY < 0 || sceneY >= frame.rows) continue;
      // The stretch's pixels whose neighbour at offset is in the frame, in the frame's columns.
      const int from = std::max(box.x + begin, -offset.x);
      const int to = std::min(box.x + end, frame.cols - offset.x);
      if (from >= to) continue;
      for (const cv::Mat* scene : scenes) {
        if (offset == cv::Point() && scene == scenes.front()) continue;
        LargestDifferences(frame.ptr(y) + 3 * from, scene->ptr(sceneY) + 3 * (from + offset.x),
                           scratch, to - from);
        KeepLeast(scratch, least + (from - box.x), to - from);
      }
    }
  }
}

}  // namespace

void NearestSoftKeyAlpha(const cv::Mat& frame, const std::vector<const cv::Mat*>& scenes,
                         const std::vector<cv::Point>& offsets, cv::Rect box,
                         const cv::Mat& thresholds, int threshold, int softness, cv::Mat& alpha) {
  CV_Assert(!scenes.empty() && !offsets.empty() && offsets.front() == cv::Point() &&
            (box & cv::Rect({}, frame.size())) == box);
  for (const cv::Mat* scene : scenes) CheckInputs(frame, *scene, softness);
  CV_Assert(thresholds.empty() ||
            (thresholds.type() == CV_8UC1 && thresholds.size() == frame.size()));
  CV_Assert(threshold >= 0 && threshold <= 255);
  alpha.create(box.size(), CV_8UC1);
  if (box.empty()) return;
  const RowThresholds rowThresholds(thresholds, threshold, box.width);
  const Ramp ramp = softness > 0 ? MakeRamp(softness) : Ramp{};
  // Each pixel costs a difference a scene and offset: that many times the pixels to share out.
  const double work = static_cast<double>(box.area()) * scenes.size() * offsets.size();
  cv::parallel_for_(
      cv::Range(0, box.height),
      [&](const cv::Range& rows) {
        std::vector<uchar> least(box.width), scratch(box.width);
        for (int row = rows.start; row < rows.end; ++row) {
          const int y = box.y + row;
          const uchar* t = rowThresholds.At(y, box.x);
          LeastDifferences(frame, scenes, offsets, box, y, t, softness, least.data(),
                           scratch.data());
          uchar* out = alpha.ptr(row);
          if (softness > 0) {
            RampRow(least.data(), t, ramp, softness, out, box.width);
            continue;
          }
          // The step needs no table: a vector of comparisons at a time.
          int x = 0;
#if CV_SIMD
          for (; x <= box.width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
            cv::v_store(out + x, cv::vx_load(least.data() + x) > cv::vx_load(t + x));
          }
#endif
          for (; x < box.width; ++x) out[x] = least[x] > t[x] ? 255 : 0;
        }
      },
      RowBands(work));
}

void SoftKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, int threshold, int softness,
                  cv::Mat& alpha) {
  CheckInputs(frame, plate, softness);
  CV_Assert(threshold >= 0 && threshold <= 255);
  if (softness == 0) {
    HardKeyAlpha(frame, plate, threshold, alpha);
    return;
  }
  NearestSoftKeyAlpha(frame, {&plate}, {cv::Point()}, cv::Rect({}, frame.size()), cv::Mat(),
                      threshold, softness, alpha);
}

void SoftKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& thresholds,
                  int softness, cv::Mat& alpha) {
  CheckInputs(frame, plate, softness);
  CV_Assert(thresholds.type() == CV_8UC1 && thresholds.size() == frame.size());
  NearestSoftKeyAlpha(frame, {&plate}, {cv::Point()}, cv::Rect({}, frame.size()), thresholds, 0,
                      softness, alpha);
}

#include "matte/Drift.h"

#include <algorithm>
#include <cstdlib>

#include "matte/PixelDifference.h"
#include "matte/Plate.h"
#include "matte/RowBands.h"

namespace {

// The plate is followed on every Stride-th frame only, by as much more: light drifts slowly, and
// the pass over the frame costs as much as keying it.
constexpr int Stride = 8;
// Where the camera has darkened, the scene at the plate's exposure may be brighter than 8 bits
// hold; the plate in floating point keeps it, and the plate at the frame's exposure is made from
// that.
constexpr float MostLevel = 1023;

}  // namespace

DriftingPlate::DriftingPlate(const cv::Mat& plate) {
  CV_Assert(plate.type() == CV_8UC3);
  plate.convertTo(sum_, CV_32FC3);
}

void DriftingPlate::KnowLooks(const std::vector<cv::Mat>& looks) {
  cv::Mat plate;
  sum_.convertTo(plate, CV_8UC3);
  lookSums_.resize(looks.size());
  for (size_t k = 0; k < looks.size(); ++k) looks[k].convertTo(lookSums_[k], CV_32FC3);
  apart_ = looks.empty() ? cv::Mat() : SeveralLooks(plate, looks);
}

void DriftingPlate::Follow(const cv::Mat& frame, const cv::Mat& alpha, int tolerance,
                           const Exposure& exposure, cv::Mat& plate, cv::Mat& exposedPlate,
                           std::vector<cv::Mat>& looks, std::vector<cv::Mat>& exposedLooks) {
  CV_Assert(frame.type() == CV_8UC3 && frame.size() == sum_.size());
  CV_Assert(plate.type() == CV_8UC3 && plate.size() == sum_.size());
  CV_Assert(alpha.type() == CV_8UC1 && alpha.size() == sum_.size());
  CV_Assert(exposedPlate.empty() || exposedPlate.size() == sum_.size());
  CV_Assert(looks.size() == lookSums_.size());
  CV_Assert(exposedLooks.empty() || exposedLooks.size() == looks.size());
  if (++calls_ % Stride != 0) return;
  const bool exposed = !exposedPlate.empty();
  const size_t lookCount = looks.size();
  // The step is taken at the frame's exposure and brought back to the plate's.
  cv::Vec3f step;
  for (int c = 0; c < 3; ++c) step[c] = Stride / (FollowFrames * exposure.gain[c]);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        // Per row, the plate's then each look's: in floating point, 8-bit, at the exposure.
        std::vector<float*> sums(lookCount + 1);
        std::vector<uchar*> kept(lookCount + 1), shown(lookCount + 1);
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* f = frame.ptr(y);
          const uchar* a = alpha.ptr(y);
          const uchar* apart = lookCount > 0 ? apart_.ptr(y) : nullptr;
          sums[0] = sum_.ptr<float>(y);
          kept[0] = plate.ptr(y);
          shown[0] = exposed ? exposedPlate.ptr(y) : kept[0];
          for (size_t k = 0; k < lookCount; ++k) {
            sums[k + 1] = lookSums_[k].ptr<float>(y);
            kept[k + 1] = looks[k].ptr(y);
            shown[k + 1] = exposedLooks.empty() ? kept[k + 1] : exposedLooks[k].ptr(y);
          }
          for (int x = 0; x < frame.cols; ++x) {
            if (a[x] != 0) continue;
            const int i = 3 * x;
            // The plate first, so that a look only as close leaves the plate to follow.
            size_t chosen = 0;
            int distance = LargestDifference(f + i, shown[0] + i);
            for (size_t k = 1; apart && apart[x] && k <= lookCount; ++k) {
              const int d = LargestDifference(f + i, shown[k] + i);
              if (d < distance) {
                distance = d;
                chosen = k;
              }
            }
            if (distance > tolerance) continue;
            float* s = sums[chosen];
            uchar* p = kept[chosen];
            uchar* e = shown[chosen];
            const int moved[] = {f[i] - e[i], f[i + 1] - e[i + 1], f[i + 2] - e[i + 2]};
            for (int c = 0; c < 3; ++c) {
              s[i + c] = std::min(MostLevel, std::max(0.f, s[i + c] + step[c] * moved[c]));
              p[i + c] = cv::saturate_cast<uchar>(s[i + c]);
            }
            if (e != p) {
              for (int c = 0; c < 3; ++c) {
                e[i + c] =
                    cv::saturate_cast<uchar>(exposure.gain[c] * s[i + c] + exposure.offset[c]);
              }
            }
            // Looks that are the plate's own keep keying as the plate does.
            for (size_t k = 1; apart && !apart[x] && k <= lookCount; ++k) {
              std::copy(s + i, s + i + 3, sums[k] + i);
              std::copy(p + i, p + i + 3, kept[k] + i);
              if (shown[k] != kept[k]) std::copy(e + i, e + i + 3, shown[k] + i);
            }
          }
        }
      },
      RowBands(frame));
}

void DriftingPlate::Expose(const Exposure& exposure, cv::Mat& exposedPlate) const {
  exposedPlate.create(sum_.size(), CV_8UC3);
  cv::parallel_for_(
      cv::Range(0, sum_.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const float* s = sum_.ptr<float>(y);
          uchar* e = exposedPlate.ptr(y);
          for (int i = 0; i < 3 * sum_.cols; i += 3) {
            for (int c = 0; c < 3; ++c) {
              e[i + c] = cv::saturate_cast<uchar>(exposure.gain[c] * s[i + c] + exposure.offset[c]);
            }
          }
        }
      },
      RowBands(sum_));
}

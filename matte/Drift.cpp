#include "matte/Drift.h"

#include <algorithm>
#include <cstdlib>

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

void DriftingPlate::Follow(const cv::Mat& frame, const cv::Mat& alpha, int tolerance,
                           const Exposure& exposure, cv::Mat& plate, cv::Mat& exposedPlate) {
  CV_Assert(frame.type() == CV_8UC3 && frame.size() == sum_.size());
  CV_Assert(plate.type() == CV_8UC3 && plate.size() == sum_.size());
  CV_Assert(alpha.type() == CV_8UC1 && alpha.size() == sum_.size());
  CV_Assert(exposedPlate.empty() || exposedPlate.size() == sum_.size());
  if (++calls_ % Stride != 0) return;
  const bool exposed = !exposedPlate.empty();
  // The step is taken at the frame's exposure and brought back to the plate's.
  cv::Vec3f step;
  for (int c = 0; c < 3; ++c) step[c] = Stride / (FollowFrames * exposure.gain[c]);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* f = frame.ptr(y);
          const uchar* a = alpha.ptr(y);
          float* s = sum_.ptr<float>(y);
          uchar* p = plate.ptr(y);
          uchar* e = exposed ? exposedPlate.ptr(y) : p;
          for (int x = 0; x < frame.cols; ++x) {
            if (a[x] != 0) continue;
            const int i = 3 * x;
            const int d0 = f[i] - e[i], d1 = f[i + 1] - e[i + 1], d2 = f[i + 2] - e[i + 2];
            if (std::max({std::abs(d0), std::abs(d1), std::abs(d2)}) > tolerance) continue;
            const int moved[] = {d0, d1, d2};
            for (int c = 0; c < 3; ++c) {
              s[i + c] = std::min(MostLevel, std::max(0.f, s[i + c] + step[c] * moved[c]));
              p[i + c] = cv::saturate_cast<uchar>(s[i + c]);
            }
            if (exposed) {
              for (int c = 0; c < 3; ++c) {
                e[i + c] =
                    cv::saturate_cast<uchar>(exposure.gain[c] * s[i + c] + exposure.offset[c]);
              }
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

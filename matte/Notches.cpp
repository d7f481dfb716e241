#include "matte/Notches.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/Closing.h"
#include "matte/PixelDifference.h"
#include "matte/RowBands.h"

namespace {

// The box around alpha's pixels at 255, rows on threads; empty when there are none.
cv::Rect FullBox(const cv::Mat& alpha) {
  std::mutex merging;
  cv::Rect box;
  cv::parallel_for_(
      cv::Range(0, alpha.rows),
      [&](const cv::Range& rows) {
        cv::Rect band;
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* a = alpha.ptr(y);
          // glibc's searches go a vector at a time.
          const auto* first = static_cast<const uchar*>(std::memchr(a, 255, alpha.cols));
          if (!first) continue;
          const auto* last = static_cast<const uchar*>(memrchr(first, 255, a + alpha.cols - first));
          const cv::Rect run(static_cast<int>(first - a), y, static_cast<int>(last - first) + 1, 1);
          band = band.empty() ? run : band | run;
        }
        const std::lock_guard<std::mutex> lock(merging);
        if (!band.empty()) box = box.empty() ? band : box | band;
      },
      RowBands(alpha));
  return box;
}

}  // namespace

void FillNotches(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& weak,
                 const cv::Mat& strong, int reach, cv::Mat& alpha) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && weak.type() == CV_8UC1 &&
            strong.type() == CV_8UC1 && alpha.type() == CV_8UC1 && reach >= 0 &&
            frame.size() == plate.size() && frame.size() == weak.size() &&
            frame.size() == strong.size() && frame.size() == alpha.size());
  if (reach == 0) return;
  // Closing reaches no further than the disc around the subject: only there is there anything to
  // close or fill.
  const cv::Rect full = FullBox(alpha);
  if (full.empty()) return;
  const cv::Rect around = (full + cv::Point(-reach, -reach) + cv::Size(2 * reach, 2 * reach)) &
                          cv::Rect({}, frame.size());
  cv::Mat closed;
  cv::compare(alpha(around), 255, closed, cv::CMP_EQ);
  const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, {2 * reach + 1, 2 * reach + 1});
  // Past the frame's edge is taken as scene: OpenCV's default there would close every gap between
  // a subject and the edge. Beyond the box nothing is subject, as beyond the frame.
  cv::Mat shut;
  CloseInBands(closed, disc, shut);
  cv::parallel_for_(
      cv::Range(around.y, around.br().y),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* inside = shut.ptr(y - around.y);
          const uchar* f = frame.ptr(y);
          const uchar* p = plate.ptr(y);
          const uchar* w = weak.ptr(y);
          const uchar* s = strong.ptr(y);
          uchar* a = alpha.ptr(y);
          // inside (from the box's left) is 0 or 255: above alpha just where a pixel inside the
          // outline is not yet full.
          const auto fill = [&](int x) {
            if (inside[x - around.x] <= a[x]) return;
            const int d = LargestDifference(f + 3 * x, p + 3 * x);
            if (d <= w[x]) return;
            const int ramp =
                d >= s[x] ? 255 : (255 * (d - w[x]) + (s[x] - w[x]) / 2) / (s[x] - w[x]);
            a[x] = static_cast<uchar>(std::max<int>(a[x], ramp));
          };
          int x = around.x;
#if CV_SIMD
          // Most of a frame is outside the subject or within it: a vector at a time past both.
          constexpr int Lanes = cv::v_uint8::nlanes;
          for (; x <= around.br().x - Lanes; x += Lanes) {
            if (!cv::v_check_any(cv::vx_load(inside + x - around.x) > cv::vx_load(a + x))) continue;
            for (int i = x; i < x + Lanes; ++i) fill(i);
          }
#endif
          for (; x < around.br().x; ++x) fill(x);
        }
      },
      RowBands(around.area()));
}

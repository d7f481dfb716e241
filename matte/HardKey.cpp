/*
 * Keys each pixel by its largest channel difference from the plate against one threshold, into an
 * alpha or straight into a composite. Both entry points check their inputs, size the output and
 * share the rows out among threads. Within a row, vectors do the bulk where SIMD is available and
 * a scalar loop finishes the tail, with the same strict comparison in both, so a pixel's result
 * does not depend on its column.
 */
#include "matte/HardKey.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>

#include "matte/PixelDifference.h"
#include "matte/RowBands.h"

namespace {

void KeyRow(const uchar* frame, const uchar* plate, uchar* alpha, int width, uchar threshold) {
  // The differences go into alpha itself and are then thresholded in place, which spares a buffer
  // per row.
  LargestDifferences(frame, plate, alpha, width);
  int x = 0;
#if CV_SIMD
  const cv::v_uint8 limit = cv::vx_setall_u8(threshold);
  // The comparison's lanes are all ones or all zeros: 255 or 0 already.
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    cv::v_store(alpha + x, cv::vx_load(alpha + x) > limit);
  }
#endif
  // Strictly greater: at threshold 30 a difference of 30 gives 0 and 31 gives 255; at threshold
  // 255 nothing is kept.
  for (; x < width; ++x) alpha[x] = alpha[x] > threshold ? 255 : 0;
}

void CompositeRow(const uchar* frame, const uchar* plate, const uchar* backdrop, uchar* out,
                  int width, uchar threshold) {
  int x = 0;
#if CV_SIMD
  constexpr int Lanes = cv::v_uint8::nlanes;
  const cv::v_uint8 limit = cv::vx_setall_u8(threshold);
  uchar difference[Lanes], keep[3 * Lanes];
  // With 16 lanes and a width of 40, this loop covers pixels 0 to 31 and the scalar loop the last
  // 8.
  for (; x <= width - Lanes; x += Lanes) {
    LargestDifferences(frame + 3 * x, plate + 3 * x, difference, Lanes);
    // Each pixel's choice spread over its three bytes, so that the bytes are chosen as they lie.
    const cv::v_uint8 kept = cv::vx_load(difference) > limit;
    cv::v_store_interleave(keep, kept, kept, kept);
    for (int k = 0; k < 3; ++k) {
      const int at = 3 * x + k * Lanes;
      cv::v_store(out + at, cv::v_select(cv::vx_load(keep + k * Lanes), cv::vx_load(frame + at),
                                         cv::vx_load(backdrop + at)));
    }
  }
#endif
  for (; x < width; ++x) {
    const uchar* f = frame + 3 * x;
    const uchar* source = LargestDifference(f, plate + 3 * x) > threshold ? f : backdrop + 3 * x;
    out[3 * x] = source[0];
    out[3 * x + 1] = source[1];
    out[3 * x + 2] = source[2];
  }
}

}  // namespace

void HardKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, int threshold, cv::Mat& alpha) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && frame.size() == plate.size());
  // The rows take the threshold as a uchar, where 256 would wrap to 0 and keep nearly everything.
  CV_Assert(threshold >= 0 && threshold <= 255);
  alpha.create(frame.size(), CV_8UC1);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          KeyRow(frame.ptr(y), plate.ptr(y), alpha.ptr(y), frame.cols,
                 static_cast<uchar>(threshold));
        }
      },
      RowBands(frame));
}

void HardKeyComposite(const cv::Mat& frame, const cv::Mat& plate, int threshold,
                      const cv::Mat& backdrop, cv::Mat& out) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && frame.size() == plate.size());
  CV_Assert(backdrop.type() == CV_8UC3 && backdrop.size() == frame.size());
  CV_Assert(threshold >= 0 && threshold <= 255);
  out.create(frame.size(), CV_8UC3);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          CompositeRow(frame.ptr(y), plate.ptr(y), backdrop.ptr(y), out.ptr(y), frame.cols,
                       static_cast<uchar>(threshold));
        }
      },
      RowBands(frame));
}

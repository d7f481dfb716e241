/*
 * Keys each pixel on its own: it belongs to the foreground when its largest channel difference
 * from the plate exceeds the threshold. HardKeyAlpha writes that decision as 255 or 0, while
 * HardKeyComposite uses it at once to pick the frame's or the backdrop's colour, with no alpha
 * stored in between. Both check their inputs and share the rows out in bands; the row functions do
 * whole vectors, then the pixels left over.
 */
#include "render/matte/HardKey.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>

#include "render/matte/PixelDifference.h"
#include "render/matte/RowBands.h"

namespace {

void KeyRow(const uchar* frame, const uchar* plate, uchar* alpha, int width, uchar threshold) {
  int x = 0;
#if CV_SIMD
  const cv::v_uint8 limit = cv::vx_setall_u8(threshold);
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    cv::v_uint8 fb, fg, fr, pb, pg, pr;
    cv::v_load_deinterleave(frame + 3 * x, fb, fg, fr);
    cv::v_load_deinterleave(plate + 3 * x, pb, pg, pr);
    // v_absdiff works on unsigned bytes without wrapping: 10 against 250 is 240, whichever comes
    // first.
    const cv::v_uint8 largest =
        cv::v_max(cv::v_absdiff(fb, pb), cv::v_max(cv::v_absdiff(fg, pg), cv::v_absdiff(fr, pr)));
    // The comparison's lanes are all ones or all zeros: 255 or 0 already.
    cv::v_store(alpha + x, largest > limit);
  }
#endif
  for (; x < width; ++x) {
    // The comparison is strict, here and in the vectors: at threshold 20 a difference of 20 gives
    // 0 and 21 gives 255. At 255 no pixel can pass.
    alpha[x] = LargestDifference(frame + 3 * x, plate + 3 * x) > threshold ? 255 : 0;
  }
}

void CompositeRow(const uchar* frame, const uchar* plate, const uchar* backdrop, uchar* out,
                  int width, uchar threshold) {
  int x = 0;
#if CV_SIMD
  const cv::v_uint8 limit = cv::vx_setall_u8(threshold);
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    cv::v_uint8 fb, fg, fr, pb, pg, pr, bb, bg, br;
    cv::v_load_deinterleave(frame + 3 * x, fb, fg, fr);
    cv::v_load_deinterleave(plate + 3 * x, pb, pg, pr);
    cv::v_load_deinterleave(backdrop + 3 * x, bb, bg, br);
    // One mask serves all three channels, so a pixel never mixes the frame's colour with the
    // backdrop's.
    const cv::v_uint8 keep =
        cv::v_max(cv::v_absdiff(fb, pb), cv::v_max(cv::v_absdiff(fg, pg), cv::v_absdiff(fr, pr))) >
        limit;
    cv::v_store_interleave(out + 3 * x, cv::v_select(keep, fb, bb), cv::v_select(keep, fg, bg),
                           cv::v_select(keep, fr, br));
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
  // The rows take the threshold as a byte, where 256 would wrap to 0 and key almost any change as
  // foreground.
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

// Gives the same picture as HardKeyAlpha followed by CompositeOver, whose blend is exact at 0 and
// 255, in one pass over the pixels.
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

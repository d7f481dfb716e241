/*
 * Blends a frame over a background by an 8-bit alpha, or hands the alpha on as a fourth channel or
 * as a grey picture. CompositeOver checks its inputs, cuts the rows into bands that may run in
 * parallel and gives each row to CompositeRow. That takes whole vectors first and the remaining
 * pixels one at a time by the same formula, so a pixel's value does not depend on where in the row
 * it falls.
 */
#include "render/matte/Composite.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "render/matte/RowBands.h"

namespace {

#if CV_SIMD
// (a·f + (255 − a)·b + 127) / 255 on 16-bit lanes; the sum stays below 65536, and for such x,
// x / 255 is (x · 0x8081) >> 23.
cv::v_uint16 Blend(const cv::v_uint16& a, const cv::v_uint16& f, const cv::v_uint16& b) {
  // At most 255 · 255 + 127 = 65152, so the wrapping products and sums lose nothing. With a = 128,
  // f = 200 and b = 100 it is 25600 + 12700 + 127 = 38427, which gives 150.
  const cv::v_uint16 sum =
      cv::v_mul_wrap(a, f) + cv::v_mul_wrap(cv::vx_setall_u16(255) - a, b) + cv::vx_setall_u16(127);
  // v_mul_hi keeps the upper 16 bits of the product, a shift by 16; 7 more make the 23.
  return cv::v_shr<7>(cv::v_mul_hi(sum, cv::vx_setall_u16(0x8081)));
}

cv::v_uint8 Blend(const cv::v_uint8& a, const cv::v_uint8& f, const cv::v_uint8& b) {
  cv::v_uint16 aLow, aHigh, fLow, fHigh, bLow, bHigh;
  cv::v_expand(a, aLow, aHigh);
  cv::v_expand(f, fLow, fHigh);
  cv::v_expand(b, bLow, bHigh);
  // Each lane is at most 255 by now, so the saturating pack changes nothing.
  return cv::v_pack(Blend(aLow, fLow, bLow), Blend(aHigh, fHigh, bHigh));
}
#endif

void CompositeRow(const uchar* frame, const uchar* alpha, const uchar* background, uchar* out,
                  int width) {
  int x = 0;
#if CV_SIMD
  for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    const cv::v_uint8 a = cv::vx_load(alpha + x);
    cv::v_uint8 fb, fg, fr, bb, bg, br;
    cv::v_load_deinterleave(frame + 3 * x, fb, fg, fr);
    cv::v_load_deinterleave(background + 3 * x, bb, bg, br);
    cv::v_store_interleave(out + 3 * x, Blend(a, fb, bb), Blend(a, fg, bg), Blend(a, fr, br));
  }
#endif
  for (; x < width; ++x) {
    const int a = alpha[x];
    for (int c = 3 * x; c < 3 * x + 3; ++c) {
      out[c] = static_cast<uchar>((a * frame[c] + (255 - a) * background[c] + 127) / 255);
    }
  }
}

}  // namespace

void CompositeOver(const cv::Mat& frame, const cv::Mat& alpha, const cv::Mat& background,
                   cv::Mat& out) {
  CV_Assert(frame.type() == CV_8UC3 && background.type() == CV_8UC3 && alpha.type() == CV_8UC1);
  CV_Assert(background.size() == frame.size() && alpha.size() == frame.size());
  // Compositing onto the frame or the background itself is fine: each pixel is read before it is
  // written, and create() keeps a buffer of the right size.
  out.create(frame.size(), CV_8UC3);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          CompositeRow(frame.ptr(y), alpha.ptr(y), background.ptr(y), out.ptr(y), frame.cols);
        }
      },
      RowBands(frame));
}

void AttachAlpha(const cv::Mat& frame, const cv::Mat& alpha, cv::Mat& out) {
  CV_Assert(frame.type() == CV_8UC3 && alpha.type() == CV_8UC1 && alpha.size() == frame.size());
  out.create(frame.size(), CV_8UC4);
  const cv::Mat sources[] = {frame, alpha};
  // Pairs of source and destination channel, the sources numbered on from one another: 0 to 2 are
  // the frame's, 3 is the alpha.
  const int fromTo[] = {0, 0, 1, 1, 2, 2, 3, 3};
  cv::mixChannels(sources, 2, &out, 1, fromTo, 4);
}

void MatteImage(const cv::Mat& alpha, cv::Mat& out) {
  CV_Assert(alpha.type() == CV_8UC1);
  cv::cvtColor(alpha, out, cv::COLOR_GRAY2BGR);
}

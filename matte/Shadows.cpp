#include "matte/Shadows.h"

#include <algorithm>

#include <opencv2/core/hal/intrin.hpp>

#include "matte/RowBands.h"

namespace {

// How far from the plate's colour a shadow may stray, as the sine of the angle between the two
// colours: sunlit scenes go bluer in shade, lit as they are by the sky alone.
constexpr double ChromaSine = 0.1;
// And in levels, for the sensor's noise on dark pixels, where an angle says little.
constexpr double ChromaNoise = 4;
// A plate this dark (length of its colour, in levels) cannot tell a shadow from a dark subject.
constexpr double DarkestPlate = 24;

// The fraction of the plate's brightness the frame shows there, or 0 when it is no shadow.
double ShadeOf(const uchar* f, const uchar* p) {
  const int dot = f[0] * p[0] + f[1] * p[1] + f[2] * p[2];
  const int plate = p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
  if (plate < DarkestPlate * DarkestPlate) return 0;
  const double ratio = static_cast<double>(dot) / plate;
  if (ratio < MinShade || ratio > MaxShade) return 0;
  const double frame = f[0] * f[0] + f[1] * f[1] + f[2] * f[2];
  // The frame's part across the plate's colour, squared.
  const double across = frame - ratio * dot;
  return across <= ChromaSine * ChromaSine * frame + ChromaNoise * ChromaNoise ? ratio : 0;
}

void ShadowRow(const uchar* frame, const uchar* plate, uchar* alpha, uchar* shade, int width) {
#if CV_SIMD
  const int chunk = cv::v_uint8::nlanes;
#else
  const int chunk = 1;
#endif
  int x = 0;
  while (x < width) {
#if CV_SIMD
    // Most of a frame is background: skip it a vector at a time.
    if (x + chunk <= width && !cv::v_check_any(cv::vx_load(alpha + x) > cv::vx_setzero_u8())) {
      x += chunk;
      continue;
    }
#endif
    const int end = std::min(width, x + chunk);
    for (; x < end; ++x) {
      if (alpha[x] == 0) continue;
      const double ratio = ShadeOf(frame + 3 * x, plate + 3 * x);
      if (ratio == 0) continue;
      alpha[x] = 0;
      if (shade) shade[x] = static_cast<uchar>(ratio * 255 + 0.5);
    }
  }
}

}  // namespace

void FindShadows(const cv::Mat& frame, const cv::Mat& plate, cv::Mat& alpha, cv::Mat* shade) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && frame.size() == plate.size());
  CV_Assert(alpha.type() == CV_8UC1 && alpha.size() == frame.size());
  if (shade) {
    shade->create(frame.size(), CV_8UC1);
    shade->setTo(255);
  }
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          ShadowRow(frame.ptr(y), plate.ptr(y), alpha.ptr(y), shade ? shade->ptr(y) : nullptr,
                    frame.cols);
        }
      },
      RowBands(frame));
}

void CastShadows(const cv::Mat& backdrop, const cv::Mat& shade, cv::Mat& out) {
  CV_Assert(backdrop.type() == CV_8UC3 && shade.type() == CV_8UC1);
  CV_Assert(shade.size() == backdrop.size());
  out.create(backdrop.size(), CV_8UC3);
  cv::parallel_for_(
      cv::Range(0, backdrop.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* b = backdrop.ptr(y);
          const uchar* s = shade.ptr(y);
          uchar* o = out.ptr(y);
          // Shadows cover a little of a row at most: copy the rest as it is.
          int first = 0, last = backdrop.cols;
          while (first < last && s[first] == 255) ++first;
          while (last > first && s[last - 1] == 255) --last;
          if (o != b) {
            std::copy(b, b + 3 * first, o);
            std::copy(b + 3 * last, b + 3 * backdrop.cols, o + 3 * last);
          }
          for (int x = first; x < last; ++x) {
            for (int c = 3 * x; c < 3 * x + 3; ++c) {
              o[c] = static_cast<uchar>((b[c] * s[x] + 127) / 255);
            }
          }
        }
      },
      RowBands(backdrop));
}

void ShadowsAsAlpha(const cv::Mat& shade, cv::Mat& bgra) {
  CV_Assert(bgra.type() == CV_8UC4 && shade.type() == CV_8UC1 && shade.size() == bgra.size());
  for (int y = 0; y < bgra.rows; ++y) {
    const uchar* s = shade.ptr(y);
    cv::Vec4b* pixel = bgra.ptr<cv::Vec4b>(y);
    for (int x = 0; x < bgra.cols; ++x) {
      if (pixel[x][3] == 0 && s[x] < 255) pixel[x] = cv::Vec4b(0, 0, 0, 255 - s[x]);
    }
  }
}

#include "matte/Shadows.h"

#include <algorithm>
#include <vector>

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

// What the key kept at each pixel, as the shadow test sees it.
enum Kind : uchar { Scene = 0, ShadowLike = 1, Subject = 2 };

// kind and, where kind is ShadowLike, ratio (the shade times 255) of one row.
void ClassifyRow(const uchar* frame, const uchar* plate, const uchar* alpha, uchar* kind,
                 uchar* ratio, int width) {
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
      std::fill(kind + x, kind + x + chunk, Scene);
      x += chunk;
      continue;
    }
#endif
    const int end = std::min(width, x + chunk);
    for (; x < end; ++x) {
      if (alpha[x] == 0) {
        kind[x] = Scene;
        continue;
      }
      const double shade = ShadeOf(frame + 3 * x, plate + 3 * x);
      kind[x] = shade == 0 ? Subject : ShadowLike;
      ratio[x] = static_cast<uchar>(shade * 255 + 0.5);
    }
  }
}

// Bits of the directions in which a pixel is closed: going that way through what the key kept,
// a pixel of the subject comes before the scene.
constexpr uchar ClosedLeft = 1, ClosedRight = 2, ClosedUp = 4, ClosedDown = 8;

// A shadow-like pixel with the subject in line with it, along its row or its column, before the
// scene is more often the subject's own dark part (a coat, jeans, a car's flank) than its shadow:
// on real footage, taking those for shadows cost far more than it won. What is left are shadows
// cast from outside the subject's outline: a tree's or a cloud's, or a shadow's far end.
void MarkClosed(const cv::Mat& kind, cv::Mat& closed) {
  closed.create(kind.size(), CV_8UC1);
  closed.setTo(0);
  cv::parallel_for_(
      cv::Range(0, kind.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* k = kind.ptr(y);
          uchar* c = closed.ptr(y);
          bool subject = false;
          for (int x = 0; x < kind.cols; ++x) {
            if (k[x] != ShadowLike) subject = k[x] == Subject;
            if (subject) c[x] |= ClosedLeft;
          }
          subject = false;
          for (int x = kind.cols - 1; x >= 0; --x) {
            if (k[x] != ShadowLike) subject = k[x] == Subject;
            if (subject) c[x] |= ClosedRight;
          }
        }
      },
      RowBands(kind));
  // Down and up the columns: each core walks a band of columns down the rows.
  cv::parallel_for_(
      cv::Range(0, kind.cols),
      [&](const cv::Range& columns) {
        std::vector<uchar> subject(columns.size(), 0);
        for (int y = 0; y < kind.rows; ++y) {
          const uchar* k = kind.ptr(y);
          uchar* c = closed.ptr(y);
          for (int x = columns.start; x < columns.end; ++x) {
            uchar& seen = subject[x - columns.start];
            if (k[x] != ShadowLike) seen = k[x] == Subject;
            if (seen) c[x] |= ClosedUp;
          }
        }
        std::fill(subject.begin(), subject.end(), 0);
        for (int y = kind.rows - 1; y >= 0; --y) {
          const uchar* k = kind.ptr(y);
          uchar* c = closed.ptr(y);
          for (int x = columns.start; x < columns.end; ++x) {
            uchar& seen = subject[x - columns.start];
            if (k[x] != ShadowLike) seen = k[x] == Subject;
            if (seen) c[x] |= ClosedDown;
          }
        }
      },
      cv::getNumThreads());
}

}  // namespace

void FindShadows(const cv::Mat& frame, const cv::Mat& plate, cv::Mat& alpha, cv::Mat* shade) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && frame.size() == plate.size());
  CV_Assert(alpha.type() == CV_8UC1 && alpha.size() == frame.size());
  cv::Mat kind(frame.size(), CV_8UC1), ratio(frame.size(), CV_8UC1), closed;
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          ClassifyRow(frame.ptr(y), plate.ptr(y), alpha.ptr(y), kind.ptr(y), ratio.ptr(y),
                      frame.cols);
        }
      },
      RowBands(frame));
  MarkClosed(kind, closed);
  if (shade) {
    shade->create(frame.size(), CV_8UC1);
    shade->setTo(255);
  }
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* k = kind.ptr(y);
          const uchar* c = closed.ptr(y);
          const uchar* r = ratio.ptr(y);
          uchar* a = alpha.ptr(y);
          for (int x = 0; x < frame.cols; ++x) {
            if (k[x] != ShadowLike || c[x] != 0) continue;
            a[x] = 0;
            if (shade) shade->ptr(y)[x] = r[x];
          }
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

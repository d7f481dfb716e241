#include "matte/Shadows.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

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

// The side of the square over which a shadow-like region is compared with the plate, in pixels:
// the cost is the same for any side, since the sums come from box filters.
constexpr int Window = 15;
// The plate has texture where its deviation over the region's pixels in the window is this many
// times the noise there; flatter, a dark flat object reads the same as a shadow.
constexpr double Textured = 1.5;
// A shadow keeps the plate's texture: the frame's brightness over the region correlates with the
// plate's by at least this much,
constexpr double LeastCorrelation = 0.6;
// over at least this share of the window, so that a few pixels' chance agreement decides nothing,
constexpr double LeastShare = 0.5;
// and the texture is scaled as the mean is, within this share of it: a shadow dims both alike.
constexpr double GainTolerance = 0.3;
// The noise, in levels, where the key has no map of it.
constexpr float UnmappedNoise = 2;

// What the region test says of a shadow-like pixel.
enum Verdict : uchar { NotJudged = 0, Shadow = 1, NotShadow = 2, Flat = 3 };

// The verdict of each shadow-like pixel of kind in roi, from the frame's and the plate's brightness
// over the shadow-like pixels of its window: the means, deviations and correlation of the two.
void Judge(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& noise, const cv::Mat& kind,
           cv::Mat& verdict) {
  cv::Mat grey, f, p, m;
  cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(f, CV_32F);
  cv::cvtColor(plate, grey, cv::COLOR_BGR2GRAY);
  grey.convertTo(p, CV_32F);
  cv::Mat(kind == ShadowLike).convertTo(m, CV_32F, 1.0 / 255);
  // Means over the window of the region's pixels alone, so that the scene beside a subject and the
  // subject itself count for nothing.
  const cv::Size box(Window, Window);
  cv::Mat share, mf, mp, mff, mpp, mfp, noise2;
  const cv::Mat fm = f.mul(m), pm = p.mul(m);
  cv::boxFilter(m, share, CV_32F, box);
  cv::boxFilter(fm, mf, CV_32F, box);
  cv::boxFilter(pm, mp, CV_32F, box);
  cv::boxFilter(fm.mul(f), mff, CV_32F, box);
  cv::boxFilter(pm.mul(p), mpp, CV_32F, box);
  cv::boxFilter(fm.mul(p), mfp, CV_32F, box);
  if (noise.empty()) {
    noise2 = cv::Mat(frame.size(), CV_32F, cv::Scalar(UnmappedNoise * UnmappedNoise));
  } else {
    cv::Mat n;
    noise.convertTo(n, CV_32F);
    cv::boxFilter(n.mul(n), noise2, CV_32F, box);
  }
  verdict.create(frame.size(), CV_8UC1);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar* k = kind.ptr(y);
          uchar* v = verdict.ptr(y);
          for (int x = 0; x < frame.cols; ++x) {
            v[x] = NotJudged;
            if (k[x] != ShadowLike) continue;
            const float n = share.at<float>(y, x);
            const float ef = mf.at<float>(y, x) / n, ep = mp.at<float>(y, x) / n;
            const float plateVariance = mpp.at<float>(y, x) / n - ep * ep;
            if (plateVariance <= Textured * Textured * noise2.at<float>(y, x)) {
              v[x] = Flat;
              continue;
            }
            const float frameVariance = std::max(0.f, mff.at<float>(y, x) / n - ef * ef);
            const float covariance = mfp.at<float>(y, x) / n - ef * ep;
            const float gain = covariance / plateVariance, ratio = ef / std::max(ep, 1.f);
            const bool follows =
                covariance >= LeastCorrelation * std::sqrt(frameVariance * plateVariance) &&
                std::abs(gain - ratio) <= GainTolerance * ratio;
            v[x] = n >= LeastShare && follows ? Shadow : NotShadow;
          }
        }
      },
      RowBands(frame));
}

// A flat pixel is a shadow where it joins one that the texture showed to be, through flat
// pixels: the flat stretch of a floor between two boards is as much in shadow as the boards. A
// region flat all over stays the subject's; taking such regions for shadows on colour alone cost
// more of the people's dark clothes on real footage than it won.
void GrowIntoFlat(cv::Mat& verdict) {
  cv::Mat labels;
  const int count =
      cv::connectedComponents((verdict == Shadow) | (verdict == Flat), labels, 8, CV_32S);
  std::vector<uchar> shown(count, 0);
  for (int y = 0; y < verdict.rows; ++y) {
    const uchar* v = verdict.ptr(y);
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < verdict.cols; ++x) {
      if (v[x] == Shadow) shown[l[x]] = 1;
    }
  }
  for (int y = 0; y < verdict.rows; ++y) {
    uchar* v = verdict.ptr(y);
    const int* l = labels.ptr<int>(y);
    for (int x = 0; x < verdict.cols; ++x) {
      if (v[x] == Flat) v[x] = shown[l[x]] ? Shadow : NotShadow;
    }
  }
}

}  // namespace

void FindShadows(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& noise, cv::Mat& alpha,
                 cv::Mat* shade) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && frame.size() == plate.size());
  CV_Assert(alpha.type() == CV_8UC1 && alpha.size() == frame.size());
  CV_Assert(noise.empty() || (noise.type() == CV_8UC1 && noise.size() == frame.size()));
  cv::Mat kind(frame.size(), CV_8UC1), ratio(frame.size(), CV_8UC1);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          ClassifyRow(frame.ptr(y), plate.ptr(y), alpha.ptr(y), kind.ptr(y), ratio.ptr(y),
                      frame.cols);
        }
      },
      RowBands(frame));
  if (shade) {
    shade->create(frame.size(), CV_8UC1);
    shade->setTo(255);
  }
  // The regions, and the windows around them, are most often a small part of the frame.
  cv::Rect area = cv::boundingRect(kind == ShadowLike);
  if (area.empty()) return;
  area = cv::Rect(area.x - Window / 2, area.y - Window / 2, area.width + Window - 1,
                  area.height + Window - 1) &
         cv::Rect(cv::Point(), frame.size());
  const cv::Mat regionKind = kind(area);
  cv::Mat verdict;
  Judge(frame(area), plate(area), noise.empty() ? noise : noise(area), regionKind, verdict);
  GrowIntoFlat(verdict);
  for (int y = 0; y < area.height; ++y) {
    const uchar* v = verdict.ptr(y);
    const uchar* r = ratio.ptr(area.y + y) + area.x;
    uchar* a = alpha.ptr(area.y + y) + area.x;
    for (int x = 0; x < area.width; ++x) {
      if (v[x] != Shadow) continue;
      a[x] = 0;
      if (shade) shade->ptr(area.y + y)[area.x + x] = r[x];
    }
  }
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

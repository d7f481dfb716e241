#include "matte/Composite.h"

#include <algorithm>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/RowBands.h"

namespace {

#if CV_SIMD
// (a·f + (255 − a)·b + 127) / 255 on 16-bit lanes; the sum stays below 65536, and for such x,
// x / 255 is (x · 0x8081) >> 23.
cv::v_uint16 Blend(const cv::v_uint16& a, const cv::v_uint16& f, const cv::v_uint16& b) {
  const cv::v_uint16 sum =
      cv::v_mul_wrap(a, f) + cv::v_mul_wrap(cv::vx_setall_u16(255) - a, b) + cv::vx_setall_u16(127);
  return cv::v_shr<7>(cv::v_mul_hi(sum, cv::vx_setall_u16(0x8081)));
}

cv::v_uint8 Blend(const cv::v_uint8& a, const cv::v_uint8& f, const cv::v_uint8& b) {
  cv::v_uint16 aLow, aHigh, fLow, fHigh, bLow, bHigh;
  cv::v_expand(a, aLow, aHigh);
  cv::v_expand(f, fLow, fHigh);
  cv::v_expand(b, bLow, bHigh);
  return cv::v_pack(Blend(aLow, fLow, bLow), Blend(aHigh, fHigh, bHigh));
}
#endif

// A row of chroma's alpha: the rounded mean of the luma pixels each chroma sample covers, from
// the first and last luma rows it covers (the same row when chroma is not halved vertically).
void ChromaAlphaRow(const uchar* top, const uchar* bottom, uchar* out, int width, bool halved) {
  if (!halved) {
    for (int x = 0; x < width; ++x) out[x] = static_cast<uchar>((top[x] + bottom[x] + 1) >> 1);
    return;
  }
  const int chromaWidth = (width + 1) / 2;
  int x = 0;
#if CV_SIMD
  for (; x <= width / 2 - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    cv::v_uint8 topEven, topOdd, bottomEven, bottomOdd;
    cv::v_load_deinterleave(top + 2 * x, topEven, topOdd);
    cv::v_load_deinterleave(bottom + 2 * x, bottomEven, bottomOdd);
    cv::v_uint16 sums[2], part[2];
    cv::v_expand(topEven, sums[0], sums[1]);
    cv::v_expand(topOdd, part[0], part[1]);
    for (int i = 0; i < 2; ++i) sums[i] += part[i];
    cv::v_expand(bottomEven, part[0], part[1]);
    for (int i = 0; i < 2; ++i) sums[i] += part[i];
    cv::v_expand(bottomOdd, part[0], part[1]);
    for (int i = 0; i < 2; ++i) sums[i] += part[i] + cv::vx_setall_u16(2);
    cv::v_store(out + x, cv::v_pack(cv::v_shr<2>(sums[0]), cv::v_shr<2>(sums[1])));
  }
#endif
  for (; x < chromaWidth; ++x) {
    const int left = 2 * x, right = std::min(2 * x + 1, width - 1);
    out[x] = static_cast<uchar>((top[left] + top[right] + bottom[left] + bottom[right] + 2) >> 2);
  }
}

void CompositeRow(const uchar* frame, const uchar* alpha, const uchar* background, uchar* out,
                  int width) {
  int x = 0;
#if CV_SIMD
  constexpr int Lanes = cv::v_uint8::nlanes;
  uchar spread[3 * Lanes];
  const cv::v_uint8 none = cv::vx_setzero_u8(), whole = cv::vx_setall_u8(255);
  for (; x <= width - Lanes; x += Lanes) {
    const cv::v_uint8 a = cv::vx_load(alpha + x);
    if (cv::v_check_all(a == none) || cv::v_check_all(a == whole)) {
      const uchar* from = (a.get0() == 0 ? background : frame) + 3 * x;
      std::copy_n(from, 3 * Lanes, out + 3 * x);
      continue;
    }
    // Each pixel's alpha over its three bytes: the bytes are blended as they lie, unsplit.
    cv::v_store_interleave(spread, a, a, a);
    for (int k = 0; k < 3; ++k) {
      const int at = 3 * x + k * Lanes;
      cv::v_store(out + at, Blend(cv::vx_load(spread + k * Lanes), cv::vx_load(frame + at),
                                  cv::vx_load(background + at)));
    }
  }
#endif
  for (; x < width; ++x) {
    const int a = alpha[x];
    for (int c = 3 * x; c < 3 * x + 3; ++c) {
      out[c] = static_cast<uchar>((a * frame[c] + (255 - a) * background[c] + 127) / 255);
    }
  }
}

uchar Clamped(int value) {
  return static_cast<uchar>(std::clamp(value, 0, 255));
}

// frame + (1 − alpha)·(background − plate) for one byte. Where alpha is 0 the background alone: the
// frame's difference from the plate there is noise, or a shadow the key left to the scene.
uchar OverPlate(int alpha, int frame, int plate, int background) {
  if (alpha == 0) return static_cast<uchar>(background);
  // Negatives lose their rounding, which the clamp hides.
  return Clamped((255 * frame + (255 - alpha) * (background - plate) + 127) / 255);
}

// Stretches of a row whose alpha is all 0 or all 255 are the background's or the frame's bytes
// as they lie, which OverPlate gives there: most of a frame. True when the stretch at alpha was
// copied so.
constexpr int Stretch = CV_SIMD ? cv::v_uint8::nlanes : 1;

bool CopiedWhole(const uchar* frame, const uchar* alpha, const uchar* background, uchar* out,
                 int channels) {
#if CV_SIMD
  const cv::v_uint8 a = cv::vx_load(alpha);
  const bool none = cv::v_check_all(a == cv::vx_setzero_u8());
  if (!none && !cv::v_check_all(a == cv::vx_setall_u8(255))) return false;
  std::copy_n(none ? background : frame, channels * Stretch, out);
  return true;
#else
  (void)frame, (void)alpha, (void)background, (void)out, (void)channels;
  return false;
#endif
}

#if CV_SIMD
// OverPlate on 16-bit lanes: frame + (255 − alpha)·(background − plate)/255 rounded half away
// from zero, which is the rule's division once the clamp has hidden its negatives, and with
// |background − plate| · (255 − alpha) + 127 below 65536, x / 255 as in Blend.
cv::v_int16 OverPlate(const cv::v_uint16& a, const cv::v_uint16& f, const cv::v_uint16& p,
                      const cv::v_uint16& b) {
  const cv::v_uint16 swapped =
      cv::v_mul_wrap(cv::vx_setall_u16(255) - a, cv::v_absdiff(b, p)) + cv::vx_setall_u16(127);
  const cv::v_int16 share =
      cv::v_reinterpret_as_s16(cv::v_shr<7>(cv::v_mul_hi(swapped, cv::vx_setall_u16(0x8081))));
  const cv::v_int16 toward =
      cv::v_select(cv::v_reinterpret_as_s16(b < p), cv::vx_setzero_s16() - share, share);
  return cv::v_reinterpret_as_s16(f) + toward;
}

// OverPlate for a vector of bytes, each under its own lane of alpha.
cv::v_uint8 OverPlate(const cv::v_uint8& a, const cv::v_uint8& f, const cv::v_uint8& p,
                      const cv::v_uint8& b) {
  cv::v_uint16 aHalves[2], fHalves[2], pHalves[2], bHalves[2];
  cv::v_expand(a, aHalves[0], aHalves[1]);
  cv::v_expand(f, fHalves[0], fHalves[1]);
  cv::v_expand(p, pHalves[0], pHalves[1]);
  cv::v_expand(b, bHalves[0], bHalves[1]);
  const cv::v_uint8 mixed = cv::v_pack_u(OverPlate(aHalves[0], fHalves[0], pHalves[0], bHalves[0]),
                                         OverPlate(aHalves[1], fHalves[1], pHalves[1], bHalves[1]));
  return cv::v_select(a == cv::vx_setzero_u8(), b, mixed);
}
#endif

// One row of OverPlate, each pixel channels bytes wide under one alpha.
void OverPlateRow(const uchar* frame, const uchar* alpha, const uchar* plate,
                  const uchar* background, uchar* out, int width, int channels) {
  for (int x = 0; x < width;) {
    const int at = channels * x;
    if (x + Stretch <= width &&
        CopiedWhole(frame + at, alpha + x, background + at, out + at, channels)) {
      x += Stretch;
      continue;
    }
#if CV_SIMD
    if (x + Stretch <= width) {
      // Each pixel's alpha over its bytes, as they lie.
      uchar spread[3 * Stretch];
      const cv::v_uint8 a = cv::vx_load(alpha + x);
      if (channels == 3) cv::v_store_interleave(spread, a, a, a);
      for (int k = 0; k < channels; ++k) {
        const int byte = at + k * Stretch;
        cv::v_store(out + byte, OverPlate(channels == 3 ? cv::vx_load(spread + k * Stretch) : a,
                                          cv::vx_load(frame + byte), cv::vx_load(plate + byte),
                                          cv::vx_load(background + byte)));
      }
      x += Stretch;
      continue;
    }
#endif
    for (const int end = std::min(x + Stretch, width); x < end; ++x) {
      for (int c = channels * x; c < channels * (x + 1); ++c) {
        out[c] = OverPlate(alpha[x], frame[c], plate[c], background[c]);
      }
    }
  }
}

// The subject's own colour in one byte, where alpha is partial: the frame less the plate's share.
uchar Unmixed(int alpha, int frame, int plate) {
  if (alpha == 0 || alpha == 255) return static_cast<uchar>(frame);
  return Clamped((std::max(255 * frame - (255 - alpha) * plate, 0) + alpha / 2) / alpha);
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

void CompositeOverPlate(const cv::Mat& frame, const cv::Mat& alpha, const cv::Mat& plate,
                        const cv::Mat& background, cv::Mat& out) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && background.type() == CV_8UC3 &&
            alpha.type() == CV_8UC1);
  CV_Assert(plate.size() == frame.size() && background.size() == frame.size() &&
            alpha.size() == frame.size());
  // Onto the frame or the background itself is fine: each byte is read before it is written.
  out.create(frame.size(), CV_8UC3);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          OverPlateRow(frame.ptr(y), alpha.ptr(y), plate.ptr(y), background.ptr(y), out.ptr(y),
                       frame.cols, 3);
        }
      },
      RowBands(frame));
}

void CompositeOverPlanes(const YuvImage& frame, const cv::Mat& alpha, const YuvImage& plate,
                         const YuvImage& background, YuvImage& out) {
  const cv::Size size = frame.y.size(), chroma = frame.u.size();
  for (const cv::Mat* plane : {&frame.y, &frame.u, &frame.v, &plate.y, &plate.u, &plate.v,
                               &background.y, &background.u, &background.v, &alpha}) {
    CV_Assert(plane->type() == CV_8UC1);
  }
  CV_Assert(alpha.size() == size && plate.y.size() == size && background.y.size() == size);
  for (const cv::Mat* plane : {&frame.v, &plate.u, &plate.v, &background.u, &background.v}) {
    CV_Assert(plane->size() == chroma);
  }
  const bool halvedAcross = chroma.width < size.width, halvedDown = chroma.height < size.height;
  CV_Assert(chroma.width == (halvedAcross ? (size.width + 1) / 2 : size.width));
  CV_Assert(chroma.height == (halvedDown ? (size.height + 1) / 2 : size.height));
  out.y.create(size, CV_8UC1);
  out.u.create(chroma, CV_8UC1);
  out.v.create(chroma, CV_8UC1);
  // Bands of chroma rows, each with the luma rows it covers.
  cv::parallel_for_(
      cv::Range(0, chroma.height),
      [&](const cv::Range& rows) {
        std::vector<uchar> chromaAlpha(chroma.width);
        for (int y = rows.start; y < rows.end; ++y) {
          const int top = halvedDown ? 2 * y : y;
          const int bottom = halvedDown ? std::min(top + 1, size.height - 1) : top;
          for (int row = top; row <= bottom; ++row) {
            OverPlateRow(frame.y.ptr(row), alpha.ptr(row), plate.y.ptr(row), background.y.ptr(row),
                         out.y.ptr(row), size.width, 1);
          }
          ChromaAlphaRow(alpha.ptr(top), alpha.ptr(bottom), chromaAlpha.data(), size.width,
                         halvedAcross);
          OverPlateRow(frame.u.ptr(y), chromaAlpha.data(), plate.u.ptr(y), background.u.ptr(y),
                       out.u.ptr(y), chroma.width, 1);
          OverPlateRow(frame.v.ptr(y), chromaAlpha.data(), plate.v.ptr(y), background.v.ptr(y),
                       out.v.ptr(y), chroma.width, 1);
        }
      },
      RowBands(frame.y));
}

void AttachAlpha(const cv::Mat& frame, const cv::Mat& alpha, const cv::Mat& plate, cv::Mat& out) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && alpha.type() == CV_8UC1);
  CV_Assert(plate.size() == frame.size() && alpha.size() == frame.size());
  out.create(frame.size(), CV_8UC4);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const uchar *f = frame.ptr(y), *a = alpha.ptr(y), *p = plate.ptr(y);
          uchar* o = out.ptr(y);
          for (int x = 0; x < frame.cols; ++x, f += 3, p += 3, o += 4) {
            for (int c = 0; c < 3; ++c) o[c] = Unmixed(a[x], f[c], p[c]);
            o[3] = a[x];
          }
        }
      },
      RowBands(frame));
}

void MatteImage(const cv::Mat& alpha, cv::Mat& out) {
  CV_Assert(alpha.type() == CV_8UC1);
  cv::cvtColor(alpha, out, cv::COLOR_GRAY2BGR);
}

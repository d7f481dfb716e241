#include "render/matte/Refine.h"

#include <algorithm>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

namespace {

// Small enough that tiles hug the key's edges, large enough that the margins stay cheap.
constexpr int TileSize = 16;

// The lowest and highest alpha of each tile, in one pass over the frame.
struct TileRanges {
  int across = 0, down = 0;
  std::vector<uchar> low, high;

  bool Flat(int tx, int ty) const { return low[ty * across + tx] == high[ty * across + tx]; }
};

TileRanges MeasureTiles(const cv::Mat& alpha) {
  TileRanges ranges;
  ranges.across = (alpha.cols + TileSize - 1) / TileSize;
  ranges.down = (alpha.rows + TileSize - 1) / TileSize;
  ranges.low.assign(static_cast<size_t>(ranges.across) * ranges.down, 255);
  ranges.high.assign(ranges.low.size(), 0);
  std::vector<uchar> low(alpha.cols), high(alpha.cols);
  for (int ty = 0; ty < ranges.down; ++ty) {
    // Column by column over the tile's rows, then each tile's stretch of columns.
    const int y0 = ty * TileSize, y1 = std::min(alpha.rows, y0 + TileSize);
    std::copy_n(alpha.ptr(y0), alpha.cols, low.begin());
    std::copy_n(alpha.ptr(y0), alpha.cols, high.begin());
    for (int y = y0 + 1; y < y1; ++y) {
      const uchar* a = alpha.ptr(y);
      int x = 0;
#if CV_SIMD
      for (; x <= alpha.cols - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
        const cv::v_uint8 v = cv::vx_load(a + x);
        cv::v_store(&low[x], cv::v_min(cv::vx_load(&low[x]), v));
        cv::v_store(&high[x], cv::v_max(cv::vx_load(&high[x]), v));
      }
#endif
      for (; x < alpha.cols; ++x) {
        low[x] = std::min(low[x], a[x]);
        high[x] = std::max(high[x], a[x]);
      }
    }
    for (int tx = 0; tx < ranges.across; ++tx) {
      const int x0 = tx * TileSize, x1 = std::min(alpha.cols, x0 + TileSize);
      ranges.low[ty * ranges.across + tx] = *std::min_element(&low[x0], &low[0] + x1);
      ranges.high[ty * ranges.across + tx] = *std::max_element(&high[x0], &high[0] + x1);
    }
  }
  return ranges;
}

// Whether alpha changes anywhere in reach: the tiles it overlaps answer most cases, the pixels
// the rest.
bool Changes(const cv::Mat& alpha, const TileRanges& ranges, cv::Rect reach) {
  const int tx0 = reach.x / TileSize, tx1 = (reach.br().x - 1) / TileSize;
  const int ty0 = reach.y / TileSize, ty1 = (reach.br().y - 1) / TileSize;
  uchar low = 255, high = 0;
  for (int ty = ty0; ty <= ty1; ++ty) {
    for (int tx = tx0; tx <= tx1; ++tx) {
      low = std::min(low, ranges.low[ty * ranges.across + tx]);
      high = std::max(high, ranges.high[ty * ranges.across + tx]);
    }
  }
  if (low == high) return false;
  const uchar first = alpha.at<uchar>(reach.y, reach.x);
  for (int y = reach.y; y < reach.br().y; ++y) {
    const uchar* a = alpha.ptr(y);
    if (std::any_of(a + reach.x, a + reach.br().x, [first](uchar v) { return v != first; })) {
      return true;
    }
  }
  return false;
}

// Four floats a step: the pictures below are padded to whole steps.
using Floats = cv::v_float32x4;
constexpr int Lanes = Floats::nlanes;

// The pixels the filter's output over tile reads: up to twice its radius away.
cv::Rect Reach(cv::Rect tile, int radius, cv::Rect whole) {
  return cv::Rect(tile.x - 2 * radius, tile.y - 2 * radius, tile.width + 4 * radius,
                  tile.height + 4 * radius) &
         whole;
}

// What one thread reuses from tile to tile. Reach's pictures sit inside a margin of the radius
// of zeros, so a window cut short by the frame's edge sums only what lies inside; its count of
// pixels is kept apart, per column and per row.
struct Scratch {
  int radius = -1, width = 0, height = 0;  // reach's
  int steps = 0;                           // the width rounded up to whole steps
  int stride = 0;                          // of a padded picture
  std::vector<float> guide, input, squares, products, slope, offset;  // padded
  std::vector<float> rowSums;  // horizontal window sums of every padded row, steps wide
  std::vector<float> meanGuide, meanInput, meanSquare, meanProduct;  // steps wide
  std::vector<float> perColumn, perRow;  // 1 / the window's columns or rows inside the frame

  // A tile only writes where the next of the same layout writes before reading, and past the frame
  // writes nothing: the zeros stay until the layout changes.
  void Start(int r, int w, int h) {
    if (r == radius && w == width && h == height) return;
    radius = r;
    width = w;
    height = h;
    steps = (w + Lanes - 1) / Lanes * Lanes;
    stride = steps + 2 * r;
    const size_t padded = static_cast<size_t>(stride) * (h + 2 * r);
    for (std::vector<float>* v : {&guide, &input, &squares, &products, &slope, &offset}) {
      v->assign(padded, 0.0f);
    }
    rowSums.resize(static_cast<size_t>(steps) * (h + 2 * r));
    for (std::vector<float>* v : {&meanGuide, &meanInput, &meanSquare, &meanProduct}) {
      v->resize(static_cast<size_t>(steps) * h);
    }
    perColumn.assign(steps, 1.0f);
    for (int x = 0; x < w; ++x) perColumn[x] = 1.0f / (std::min(w, x + r + 1) - std::max(0, x - r));
    perRow.resize(h);
    for (int y = 0; y < h; ++y) perRow[y] = 1.0f / (std::min(h, y + r + 1) - std::max(0, y - r));
  }
  float* At(std::vector<float>& picture, int x, int y) {
    return &picture[(y + radius) * stride + x + radius];
  }
};

// mean over rows y0 to y1 of reach = the window means of the padded picture, all of each row.
void WindowMeans(Scratch& s, std::vector<float>& picture, int y0, int y1,
                 std::vector<float>& mean) {
  const int r = s.radius;
  for (int y = y0 - r; y < y1 + r; ++y) {
    const float* in = s.At(picture, 0, y);
    float* sums = &s.rowSums[(y + r) * s.steps];
    for (int x = 0; x < s.steps; x += Lanes) {
      Floats sum = cv::v_load(in + x - r);
      for (int k = 1 - r; k <= r; ++k) sum += cv::v_load(in + x + k);
      cv::v_store(sums + x, sum);
    }
  }
  for (int y = y0; y < y1; ++y) {
    const Floats perRow = cv::v_setall_f32(s.perRow[y]);
    float* out = &mean[y * s.steps];
    for (int x = 0; x < s.steps; x += Lanes) {
      Floats sum = cv::v_load(&s.rowSums[y * s.steps + x]);
      for (int k = 1; k <= 2 * r; ++k) sum += cv::v_load(&s.rowSums[(y + k) * s.steps + x]);
      cv::v_store(out + x, sum * perRow * cv::v_load(&s.perColumn[x]));
    }
  }
}

// The guided filter over reach (a tile and a margin of twice the radius), written for the tile:
// every window its pixels read lies inside reach, or is cut short by the frame's edge as it is
// for a filter of the whole frame.
void FilterTile(const cv::Mat& frame, const cv::Mat& alpha, cv::Rect tile, cv::Rect reach,
                int radius, float eps, Scratch& s, cv::Mat out) {
  s.Start(radius, reach.width, reach.height);
  for (int y = 0; y < reach.height; ++y) {
    const uchar* bgr = frame.ptr(reach.y + y) + 3 * reach.x;
    const uchar* a = alpha.ptr(reach.y + y) + reach.x;
    float *guide = s.At(s.guide, 0, y), *input = s.At(s.input, 0, y);
    float *squares = s.At(s.squares, 0, y), *products = s.At(s.products, 0, y);
    for (int x = 0; x < reach.width; ++x, bgr += 3) {
      guide[x] = (0.114f * bgr[0] + 0.587f * bgr[1] + 0.299f * bgr[2]) * (1.0f / 255);
      input[x] = a[x] * (1.0f / 255);
      squares[x] = guide[x] * guide[x];
      products[x] = guide[x] * input[x];
    }
  }

  // The linear model of each window the tile's pixels average: those centred within the radius
  // of the tile. Elsewhere it stays 0, which is all a window cut by the frame's edge may add.
  const cv::Rect inner = tile - reach.tl();
  const int top = std::max(0, inner.y - radius);
  const int bottom = std::min(reach.height, inner.br().y + radius);
  WindowMeans(s, s.guide, top, bottom, s.meanGuide);
  WindowMeans(s, s.input, top, bottom, s.meanInput);
  WindowMeans(s, s.squares, top, bottom, s.meanSquare);
  WindowMeans(s, s.products, top, bottom, s.meanProduct);
  const Floats regularisation = cv::v_setall_f32(eps);
  for (int y = top; y < bottom; ++y) {
    const int row = y * s.steps;
    float *slope = s.At(s.slope, 0, y), *offset = s.At(s.offset, 0, y);
    for (int x = 0; x < s.steps; x += Lanes) {
      const Floats guide = cv::v_load(&s.meanGuide[row + x]);
      const Floats input = cv::v_load(&s.meanInput[row + x]);
      const Floats variance = cv::v_load(&s.meanSquare[row + x]) - guide * guide;
      const Floats covariance = cv::v_load(&s.meanProduct[row + x]) - guide * input;
      const Floats a = covariance / (variance + regularisation);
      cv::v_store(slope + x, a);
      cv::v_store(offset + x, input - a * guide);
    }
    // Past the frame's right edge, as past the others, nothing.
    std::fill(slope + reach.width, slope + s.steps, 0.0f);
    std::fill(offset + reach.width, offset + s.steps, 0.0f);
  }

  WindowMeans(s, s.slope, inner.y, inner.br().y, s.meanGuide);
  WindowMeans(s, s.offset, inner.y, inner.br().y, s.meanInput);
  for (int y = inner.y; y < inner.br().y; ++y) {
    uchar* o = out.ptr(y - inner.y);
    const float* guide = s.At(s.guide, 0, y);
    const float* slope = &s.meanGuide[y * s.steps];
    const float* offset = &s.meanInput[y * s.steps];
    for (int x = inner.x; x < inner.br().x; ++x) {
      o[x - inner.x] = cv::saturate_cast<uchar>(255 * (slope[x] * guide[x] + offset[x]));
    }
  }
}

}  // namespace

void RefineAlpha(const cv::Mat& frame, const cv::Mat& alpha, int radius, double eps,
                 cv::Mat& refined) {
  CV_Assert(frame.type() == CV_8UC3 && alpha.type() == CV_8UC1 && alpha.size() == frame.size());
  CV_Assert(radius >= 0 && eps > 0);
  if (radius == 0) {
    alpha.copyTo(refined);
    return;
  }
  const TileRanges ranges = MeasureTiles(alpha);
  const cv::Rect whole(0, 0, frame.cols, frame.rows);
  // Where alpha is flat over a tile's reach, the filter gives alpha back.
  std::vector<cv::Rect> tiles;
  for (int ty = 0; ty < ranges.down; ++ty) {
    for (int tx = 0; tx < ranges.across; ++tx) {
      const cv::Rect tile = cv::Rect(tx * TileSize, ty * TileSize, TileSize, TileSize) & whole;
      if (!ranges.Flat(tx, ty) || Changes(alpha, ranges, Reach(tile, radius, whole))) {
        tiles.push_back(tile);
      }
    }
  }
  // Each tile's output waits apart until every tile has read alpha, which refined may be.
  constexpr int TilePixels = TileSize * TileSize;
  std::vector<uchar> filtered(tiles.size() * TilePixels);
  cv::parallel_for_(
      cv::Range(0, static_cast<int>(tiles.size())),
      [&](const cv::Range& range) {
        Scratch scratch;
        for (int i = range.start; i < range.end; ++i) {
          // The frame's rows a tile reads lie far apart, which the processor does not guess:
          // the next tile's are asked for while this one is filtered.
          if (i + 1 < range.end) {
            const cv::Rect next = Reach(tiles[i + 1], radius, whole);
            for (int y = next.y; y < next.br().y; ++y) {
              const uchar* row = frame.ptr(y) + 3 * next.x;
              for (int x = 0; x < 3 * next.width; x += 64) __builtin_prefetch(row + x);
              __builtin_prefetch(row + 3 * next.width - 1);
            }
          }
          FilterTile(frame, alpha, tiles[i], Reach(tiles[i], radius, whole), radius,
                     static_cast<float>(eps), scratch,
                     cv::Mat(tiles[i].size(), CV_8UC1, &filtered[i * TilePixels]));
        }
      },
      std::max(1.0, tiles.size() / 32.0));
  alpha.copyTo(refined);
  for (size_t i = 0; i < tiles.size(); ++i) {
    cv::Mat(tiles[i].size(), CV_8UC1, &filtered[i * TilePixels]).copyTo(refined(tiles[i]));
  }
}

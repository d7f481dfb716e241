#include "matte/Refine.h"

#include <algorithm>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Small enough that tiles hug the key's edges, large enough that the margins stay cheap.
constexpr int TileSize = 16;
// Long enough that few runs pay their margins twice, short enough that a run's pictures stay in
// the processor's cache.
constexpr int LongestRun = 8 * TileSize;

// The lowest and highest alpha of each tile, in one pass over the frame.
struct TileRanges {
  int across = 0, down = 0;
  std::vector<uchar> low, high;

  bool Flat(int tx, int ty) const { return low[ty * across + tx] == high[ty * across + tx]; }
};

// The lowest and highest byte of a rows x width block, width at least 16 where the vectors take
// it: their last step overlaps the one before, which changes neither.
void Extremes(const uchar* block, size_t step, int rows, int width, uchar& low, uchar& high) {
  if (width < cv::v_uint8x16::nlanes) {
    for (int y = 0; y < rows; ++y, block += step) {
      const auto [least, most] = std::minmax_element(block, block + width);
      low = std::min(low, *least);
      high = std::max(high, *most);
    }
    return;
  }
  cv::v_uint8x16 least = cv::v_setall_u8(low), most = cv::v_setall_u8(high);
  for (int y = 0; y < rows; ++y, block += step) {
    for (int x = 0;; x += cv::v_uint8x16::nlanes) {
      x = std::min(x, width - cv::v_uint8x16::nlanes);
      const cv::v_uint8x16 v = cv::v_load(block + x);
      least = cv::v_min(least, v);
      most = cv::v_max(most, v);
      if (x == width - cv::v_uint8x16::nlanes) break;
    }
  }
  low = cv::v_reduce_min(least);
  high = cv::v_reduce_max(most);
}

TileRanges MeasureTiles(const cv::Mat& alpha) {
  TileRanges ranges;
  ranges.across = (alpha.cols + TileSize - 1) / TileSize;
  ranges.down = (alpha.rows + TileSize - 1) / TileSize;
  ranges.low.assign(static_cast<size_t>(ranges.across) * ranges.down, 255);
  ranges.high.assign(ranges.low.size(), 0);
  for (int ty = 0; ty < ranges.down; ++ty) {
    const int y0 = ty * TileSize, rows = std::min(alpha.rows - y0, TileSize);
    for (int tx = 0; tx < ranges.across; ++tx) {
      const int x0 = tx * TileSize;
      Extremes(alpha.ptr(y0) + x0, alpha.step, rows, std::min(alpha.cols - x0, TileSize),
               ranges.low[ty * ranges.across + tx], ranges.high[ty * ranges.across + tx]);
    }
  }
  return ranges;
}

// Each tile's range widened to that of the tiles up to distance away: at the distance twice the
// radius spans, the range of the tiles its reach overlaps.
TileRanges Around(const TileRanges& tiles, int distance) {
  TileRanges around = tiles;
  const cv::Mat window =
      cv::getStructuringElement(cv::MORPH_RECT, {2 * distance + 1, 2 * distance + 1});
  cv::Mat low(tiles.down, tiles.across, CV_8UC1, around.low.data());
  cv::Mat high(tiles.down, tiles.across, CV_8UC1, around.high.data());
  cv::erode(low, low, window);
  cv::dilate(high, high, window);
  return around;
}

// Whether alpha changes anywhere in reach, pixel by pixel.
bool Changes(const cv::Mat& alpha, cv::Rect reach) {
  uchar low = 255, high = 0;
  Extremes(alpha.ptr(reach.y) + reach.x, alpha.step, reach.height, reach.width, low, high);
  return low != high;
}

// Four floats a step: the pictures below are padded to whole steps.
using Floats = cv::v_float32x4;
constexpr int Lanes = Floats::nlanes;

// The pixels the filter's output over a run of tiles reads: up to twice its radius away.
cv::Rect Reach(cv::Rect run, int radius, cv::Size frame) {
  const int x0 = std::max(0, run.x - 2 * radius), y0 = std::max(0, run.y - 2 * radius);
  const int x1 = std::min(frame.width, run.br().x + 2 * radius);
  const int y1 = std::min(frame.height, run.br().y + 2 * radius);
  return cv::Rect(x0, y0, x1 - x0, y1 - y0);
}

// What one thread reuses from run to run. Reach's pictures sit inside a margin of the radius of
// zeros, so a window cut short by the frame's edge sums only what lies inside; its count of pixels
// is kept apart, per column and per row.
struct Scratch {
  int radius = 0, height = 0;  // reach's, which the layout is made for
  int stride = 0;              // of a padded picture: the widest reach's steps and the margins
  int width = 0, steps = 0;    // reach's, and rounded up to whole steps
  std::vector<float> guide, input, squares, products, slope, offset;  // padded
  std::vector<float> rowSums;  // horizontal window sums of every padded row, steps wide
  std::vector<float> meanGuide, meanInput, meanSquare, meanProduct;  // steps wide
  std::vector<float> perColumn, perRow;  // 1 / the window's columns or rows inside the frame

  explicit Scratch(int widest) : stride((widest + Lanes - 1) / Lanes * Lanes) {}

  // What a run leaves inside its reach, the next of the same layout writes before reading or
  // reads only for windows it does not output; right of it, where a wider run wrote, Start
  // clears. The rest of the margins stays zero until the layout changes.
  void Start(int r, int w, int h) {
    if (r != radius || h != height) {
      stride += 2 * (r - radius);
      radius = r;
      height = h;
      const size_t padded = static_cast<size_t>(stride) * (h + 2 * r);
      for (std::vector<float>* v : {&guide, &input, &squares, &products, &slope, &offset}) {
        v->assign(padded, 0.0f);
      }
      const size_t wide = stride - 2 * r;
      rowSums.resize(wide * (h + 2 * r));
      for (std::vector<float>* v : {&meanGuide, &meanInput, &meanSquare, &meanProduct}) {
        v->resize(wide * h);
      }
      perColumn.resize(wide);
      perRow.resize(h);
      for (int y = 0; y < h; ++y) perRow[y] = 1.0f / (std::min(h, y + r + 1) - std::max(0, y - r));
      width = 0;
      steps = 0;
    }
    if (w < width) {
      for (std::vector<float>* v : {&guide, &input, &squares, &products, &slope, &offset}) {
        for (int y = 0; y < h; ++y) std::fill(At(*v, w, y), At(*v, steps + r, y), 0.0f);
      }
    }
    width = w;
    steps = (w + Lanes - 1) / Lanes * Lanes;
    std::fill(perColumn.begin() + w, perColumn.begin() + steps, 1.0f);
    for (int x = 0; x < w; ++x) perColumn[x] = 1.0f / (std::min(w, x + r + 1) - std::max(0, x - r));
  }
  float* At(std::vector<float>& picture, int x, int y) {
    return &picture[(y + radius) * stride + x + radius];
  }
};

// mean over rows y0 to y1 of reach = the window means of the padded picture, in whole steps
// from column x0 to x1. Two steps at a time keep the processor's adders busy; each sum still adds
// its pixels in the same order.
void WindowMeans(Scratch& s, std::vector<float>& picture, int y0, int y1, int x0, int x1,
                 std::vector<float>& mean) {
  const int r = s.radius;
  for (int y = y0 - r; y < y1 + r; ++y) {
    const float* in = s.At(picture, 0, y) - r;
    float* sums = &s.rowSums[(y + r) * s.steps];
    int x = x0;
    for (; x + 2 * Lanes <= x1; x += 2 * Lanes) {
      Floats first = cv::v_load(in + x), second = cv::v_load(in + x + Lanes);
      for (int k = 1; k <= 2 * r; ++k) {
        first += cv::v_load(in + x + k);
        second += cv::v_load(in + x + Lanes + k);
      }
      cv::v_store(sums + x, first);
      cv::v_store(sums + x + Lanes, second);
    }
    if (x < x1) {
      Floats sum = cv::v_load(in + x);
      for (int k = 1; k <= 2 * r; ++k) sum += cv::v_load(in + x + k);
      cv::v_store(sums + x, sum);
    }
  }
  for (int y = y0; y < y1; ++y) {
    const Floats perRow = cv::v_setall_f32(s.perRow[y]);
    const float* sums = &s.rowSums[y * s.steps];
    float* out = &mean[y * s.steps];
    int x = x0;
    for (; x + 2 * Lanes <= x1; x += 2 * Lanes) {
      Floats first = cv::v_load(sums + x), second = cv::v_load(sums + x + Lanes);
      for (int k = 1; k <= 2 * r; ++k) {
        first += cv::v_load(sums + k * s.steps + x);
        second += cv::v_load(sums + k * s.steps + x + Lanes);
      }
      cv::v_store(out + x, first * perRow * cv::v_load(&s.perColumn[x]));
      cv::v_store(out + x + Lanes, second * perRow * cv::v_load(&s.perColumn[x + Lanes]));
    }
    if (x < x1) {
      Floats sum = cv::v_load(sums + x);
      for (int k = 1; k <= 2 * r; ++k) sum += cv::v_load(sums + k * s.steps + x);
      cv::v_store(out + x, sum * perRow * cv::v_load(&s.perColumn[x]));
    }
  }
}

// Sixteen bytes as four steps of floats.
inline void Widen(const cv::v_uint8x16& bytes, Floats floats[4]) {
  cv::v_uint16x8 low, high;
  cv::v_expand(bytes, low, high);
  cv::v_uint32x4 quarters[4];
  cv::v_expand(low, quarters[0], quarters[1]);
  cv::v_expand(high, quarters[2], quarters[3]);
  for (int i = 0; i < 4; ++i) floats[i] = cv::v_cvt_f32(cv::v_reinterpret_as_s32(quarters[i]));
}

// The filter's inputs of one row of reach, sixteen pixels a step where the row has them; the
// last step overlaps the one before, which writes the same values again.
void Inputs(const uchar* bgr, const uchar* a, int width, float* guide, float* input, float* squares,
            float* products) {
  constexpr int Step = cv::v_uint8x16::nlanes;
  int x = 0;
  if (width >= Step) {
    const Floats blue = cv::v_setall_f32(0.114f), green = cv::v_setall_f32(0.587f);
    const Floats red = cv::v_setall_f32(0.299f), scale = cv::v_setall_f32(1.0f / 255);
    for (;; x += Step) {
      x = std::min(x, width - Step);
      cv::v_uint8x16 b, g, r;
      cv::v_load_deinterleave(bgr + 3 * x, b, g, r);
      Floats bs[4], gs[4], rs[4], as[4];
      Widen(b, bs);
      Widen(g, gs);
      Widen(r, rs);
      Widen(cv::v_load(a + x), as);
      for (int i = 0; i < 4; ++i) {
        const int at = x + i * Lanes;
        const Floats grey = (blue * bs[i] + green * gs[i] + red * rs[i]) * scale;
        const Floats in = as[i] * scale;
        cv::v_store(guide + at, grey);
        cv::v_store(input + at, in);
        cv::v_store(squares + at, grey * grey);
        cv::v_store(products + at, grey * in);
      }
      if (x == width - Step) return;
    }
  }
  for (; x < width; ++x, bgr += 3) {
    guide[x] = (0.114f * bgr[0] + 0.587f * bgr[1] + 0.299f * bgr[2]) * (1.0f / 255);
    input[x] = a[x] * (1.0f / 255);
    squares[x] = guide[x] * guide[x];
    products[x] = guide[x] * input[x];
  }
}

// out = the bytes of 255 (slope guide + offset), rounded and saturated, sixteen a step where the
// row has them.
void Output(const float* slope, const float* guide, const float* offset, int width, uchar* out) {
  constexpr int Step = cv::v_uint8x16::nlanes;
  int x = 0;
  if (width >= Step) {
    const Floats full = cv::v_setall_f32(255.0f);
    const auto value = [&](int at) {
      return cv::v_round(
          full * (cv::v_load(slope + at) * cv::v_load(guide + at) + cv::v_load(offset + at)));
    };
    for (;; x += Step) {
      x = std::min(x, width - Step);
      cv::v_store(out + x, cv::v_pack_u(cv::v_pack(value(x), value(x + Lanes)),
                                        cv::v_pack(value(x + 2 * Lanes), value(x + 3 * Lanes))));
      if (x == width - Step) return;
    }
  }
  for (; x < width; ++x) out[x] = cv::saturate_cast<uchar>(255 * (slope[x] * guide[x] + offset[x]));
}

// The guided filter over reach (a run of tiles and a margin of twice the radius), written for the
// run: every window its pixels read lies inside reach, or is cut short by the frame's edge as it
// is for a filter of the whole frame.
void FilterRun(const cv::Mat& frame, const cv::Mat& alpha, cv::Rect run, cv::Rect reach, int radius,
               float eps, Scratch& s, cv::Mat out) {
  s.Start(radius, reach.width, reach.height);
  for (int y = 0; y < reach.height; ++y) {
    Inputs(frame.ptr(reach.y + y) + 3 * reach.x, alpha.ptr(reach.y + y) + reach.x, reach.width,
           s.At(s.guide, 0, y), s.At(s.input, 0, y), s.At(s.squares, 0, y), s.At(s.products, 0, y));
  }

  // The linear model of each window the run's pixels average: those centred within the radius
  // of the run, in whole steps. Past the frame's edge it stays 0, which is all a window cut by
  // the edge may add.
  const cv::Rect inner = run - reach.tl();
  const int top = std::max(0, inner.y - radius);
  const int bottom = std::min(reach.height, inner.br().y + radius);
  const auto down = [](int x) { return x / Lanes * Lanes; };
  const auto up = [](int x) { return (x + Lanes - 1) / Lanes * Lanes; };
  const int left = down(std::max(0, inner.x - radius));
  const int right = std::min(s.steps, up(inner.br().x + radius));
  WindowMeans(s, s.guide, top, bottom, left, right, s.meanGuide);
  WindowMeans(s, s.input, top, bottom, left, right, s.meanInput);
  WindowMeans(s, s.squares, top, bottom, left, right, s.meanSquare);
  WindowMeans(s, s.products, top, bottom, left, right, s.meanProduct);
  const Floats regularisation = cv::v_setall_f32(eps);
  for (int y = top; y < bottom; ++y) {
    const int row = y * s.steps;
    float *slope = s.At(s.slope, 0, y), *offset = s.At(s.offset, 0, y);
    for (int x = left; x < right; x += Lanes) {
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

  WindowMeans(s, s.slope, inner.y, inner.br().y, down(inner.x), up(inner.br().x), s.meanGuide);
  WindowMeans(s, s.offset, inner.y, inner.br().y, down(inner.x), up(inner.br().x), s.meanInput);
  for (int y = inner.y; y < inner.br().y; ++y) {
    Output(&s.meanGuide[y * s.steps + inner.x], s.At(s.guide, inner.x, y),
           &s.meanInput[y * s.steps + inner.x], inner.width, out.ptr(y - inner.y));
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
  const TileRanges around = Around(ranges, (2 * radius + TileSize - 1) / TileSize);
  // Where alpha is flat over a tile's reach, the filter gives alpha back: the tiles the reach
  // overlaps answer most cases, the pixels the rest. Neighbours in a row are filtered as one run,
  // which reads the margin between them once; a run's windows sum the same pixels in the same
  // order as a tile's.
  std::vector<cv::Rect> runs;
  for (int ty = 0; ty < ranges.down; ++ty) {
    for (int tx = 0; tx < ranges.across; ++tx) {
      const cv::Rect tile(tx * TileSize, ty * TileSize,
                          std::min(TileSize, frame.cols - tx * TileSize),
                          std::min(TileSize, frame.rows - ty * TileSize));
      if (!ranges.Flat(tx, ty) ||
          (!around.Flat(tx, ty) && Changes(alpha, Reach(tile, radius, frame.size())))) {
        if (!runs.empty() && runs.back().y == tile.y && runs.back().br().x == tile.x &&
            runs.back().width < LongestRun) {
          runs.back().width += tile.width;
        } else {
          runs.push_back(tile);
        }
      }
    }
  }
  // Each run's output waits apart until every run has read alpha, which refined may be.
  std::vector<size_t> starts(runs.size() + 1, 0);
  int widest = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    starts[i + 1] = starts[i] + runs[i].area();
    widest = std::max(widest, Reach(runs[i], radius, frame.size()).width);
  }
  std::vector<uchar> filtered(starts.back());
  cv::parallel_for_(
      cv::Range(0, static_cast<int>(runs.size())),
      [&](const cv::Range& range) {
        Scratch scratch(widest);
        for (int i = range.start; i < range.end; ++i) {
          // The frame's rows a run reads lie far apart, which the processor does not guess:
          // the next run's are asked for while this one is filtered.
          if (i + 1 < range.end) {
            const cv::Rect next = Reach(runs[i + 1], radius, frame.size());
            for (int y = next.y; y < next.br().y; ++y) {
              const uchar* row = frame.ptr(y) + 3 * next.x;
              for (int x = 0; x < 3 * next.width; x += 64) __builtin_prefetch(row + x);
              __builtin_prefetch(row + 3 * next.width - 1);
            }
          }
          FilterRun(frame, alpha, runs[i], Reach(runs[i], radius, frame.size()), radius,
                    static_cast<float>(eps), scratch,
                    cv::Mat(runs[i].size(), CV_8UC1, &filtered[starts[i]]));
        }
      },
      std::max(1.0, starts.back() / (32.0 * TileSize * TileSize)));
  alpha.copyTo(refined);
  for (size_t i = 0; i < runs.size(); ++i) {
    cv::Mat(runs[i].size(), CV_8UC1, &filtered[starts[i]]).copyTo(refined(runs[i]));
  }
}

#include "matte/Refine.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Small enough that tiles hug the key's edges, large enough that the margins stay cheap.
constexpr int TileSize = 16;

// Window sums over a small float picture by its summed-area table.
class Sums {
 public:
  void Build(const std::vector<float>& values, int width, int height) {
    width_ = width;
    table_.assign(static_cast<size_t>(width + 1) * (height + 1), 0.0);
    for (int y = 0; y < height; ++y) {
      double row = 0;
      for (int x = 0; x < width; ++x) {
        row += values[y * width + x];
        table_[(y + 1) * (width + 1) + x + 1] = table_[y * (width + 1) + x + 1] + row;
      }
    }
  }
  // The sum over columns x0 to x1 and rows y0 to y1, the ends excluded.
  double Over(int x0, int y0, int x1, int y1) const {
    const int w = width_ + 1;
    return table_[y1 * w + x1] - table_[y0 * w + x1] - table_[y1 * w + x0] + table_[y0 * w + x0];
  }

 private:
  int width_ = 0;
  std::vector<double> table_;
};

// What one thread reuses from tile to tile.
struct Scratch {
  std::vector<float> guide, input, squares, products, slope, offset;
  Sums guideSums, inputSums, squareSums, productSums, slopeSums, offsetSums;
};

// The guided filter over reach (a tile and a margin of twice the radius), written for the tile:
// every window its pixels read lies inside reach, or is cut short by the frame's edge as it is
// for a filter of the whole frame.
void FilterTile(const cv::Mat& frame, const cv::Mat& alpha, cv::Rect tile, cv::Rect reach,
                int radius, float eps, Scratch& s, cv::Mat& out) {
  const int w = reach.width, h = reach.height, n = w * h;
  s.guide.resize(n);
  s.input.resize(n);
  s.squares.resize(n);
  s.products.resize(n);
  for (int y = 0; y < h; ++y) {
    const uchar* bgr = frame.ptr(reach.y + y) + 3 * reach.x;
    const uchar* a = alpha.ptr(reach.y + y) + reach.x;
    for (int x = 0; x < w; ++x, bgr += 3) {
      const int i = y * w + x;
      s.guide[i] = (0.114f * bgr[0] + 0.587f * bgr[1] + 0.299f * bgr[2]) * (1.0f / 255);
      s.input[i] = a[x] * (1.0f / 255);
      s.squares[i] = s.guide[i] * s.guide[i];
      s.products[i] = s.guide[i] * s.input[i];
    }
  }
  s.guideSums.Build(s.guide, w, h);
  s.inputSums.Build(s.input, w, h);
  s.squareSums.Build(s.squares, w, h);
  s.productSums.Build(s.products, w, h);

  // The linear model of each window the tile's pixels average: those centred within the radius
  // of the tile. The rest of reach stays 0 and is never summed.
  s.slope.assign(n, 0.0f);
  s.offset.assign(n, 0.0f);
  const cv::Rect inner = tile - reach.tl();
  const int top = std::max(0, inner.y - radius), bottom = std::min(h, inner.br().y + radius);
  const int left = std::max(0, inner.x - radius), right = std::min(w, inner.br().x + radius);
  for (int y = top; y < bottom; ++y) {
    const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
    for (int x = left; x < right; ++x) {
      const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
      const double count = double(x1 - x0) * (y1 - y0);
      const double meanGuide = s.guideSums.Over(x0, y0, x1, y1) / count;
      const double meanInput = s.inputSums.Over(x0, y0, x1, y1) / count;
      const double variance = s.squareSums.Over(x0, y0, x1, y1) / count - meanGuide * meanGuide;
      const double covariance = s.productSums.Over(x0, y0, x1, y1) / count - meanGuide * meanInput;
      const double slope = covariance / (variance + eps);
      s.slope[y * w + x] = static_cast<float>(slope);
      s.offset[y * w + x] = static_cast<float>(meanInput - slope * meanGuide);
    }
  }
  s.slopeSums.Build(s.slope, w, h);
  s.offsetSums.Build(s.offset, w, h);

  for (int y = inner.y; y < inner.br().y; ++y) {
    const int y0 = std::max(0, y - radius), y1 = std::min(h, y + radius + 1);
    uchar* o = out.ptr(reach.y + y) + reach.x;
    for (int x = inner.x; x < inner.br().x; ++x) {
      const int x0 = std::max(0, x - radius), x1 = std::min(w, x + radius + 1);
      const double count = double(x1 - x0) * (y1 - y0);
      const double q = (s.slopeSums.Over(x0, y0, x1, y1) * s.guide[y * w + x] +
                        s.offsetSums.Over(x0, y0, x1, y1)) /
                       count;
      o[x] = cv::saturate_cast<uchar>(255 * q);
    }
  }
}

}  // namespace

void RefineAlpha(const cv::Mat& frame, const cv::Mat& alpha, int radius, double eps,
                 cv::Mat& refined) {
  CV_Assert(frame.type() == CV_8UC3 && alpha.type() == CV_8UC1 && alpha.size() == frame.size());
  CV_Assert(radius >= 0 && eps > 0);
  cv::Mat out = alpha.clone();
  if (radius > 0) {
    const int across = (frame.cols + TileSize - 1) / TileSize;
    const int down = (frame.rows + TileSize - 1) / TileSize;
    const cv::Rect whole(0, 0, frame.cols, frame.rows);
    cv::parallel_for_(cv::Range(0, across * down), [&](const cv::Range& tiles) {
      Scratch scratch;
      for (int i = tiles.start; i < tiles.end; ++i) {
        const cv::Rect tile =
            cv::Rect((i % across) * TileSize, (i / across) * TileSize, TileSize, TileSize) & whole;
        // The filter's output at a pixel reads the input up to twice its radius away.
        const cv::Rect reach = cv::Rect(tile.x - 2 * radius, tile.y - 2 * radius,
                                        tile.width + 4 * radius, tile.height + 4 * radius) &
                               whole;
        double lowest, highest;
        cv::minMaxLoc(alpha(reach), &lowest, &highest);
        if (lowest != highest) {
          FilterTile(frame, alpha, tile, reach, radius, static_cast<float>(eps), scratch, out);
        }
      }
    });
  }
  refined = out;
}

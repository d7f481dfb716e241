#include "matte/Islands.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

#include "matte/RowBands.h"

namespace {

// A stretch of one row whose pixels all belong to the region: columns begin to end, end excluded.
struct Run {
  int y, begin, end;
};

struct Component {
  int area = 0;
  cv::Rect box;
  bool touchesBorder = false;
};

// The region's pixels in runs of rows first to last, in order. A key is mostly wide flat
// stretches, so the runs are few and a vector at a time finds where each ends.
void RowRuns(const cv::Mat& image, uchar outside, int first, int last, std::vector<Run>& runs) {
  const int width = image.cols;
  for (int y = first; y < last; ++y) {
    const uchar* row = image.ptr(y);
    int x = 0;
    while (x < width) {
      // Past the outside, then past the region.
      for (bool inRegion : {false, true}) {
        const int start = x;
#if CV_SIMD
        const cv::v_uint8 edge = cv::vx_setall_u8(outside);
        for (; x <= width - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
          const cv::v_uint8 isOutside = cv::vx_load(row + x) == edge;
          if (inRegion ? cv::v_check_any(isOutside) : !cv::v_check_all(isOutside)) break;
        }
#endif
        while (x < width && (row[x] != outside) == inRegion) ++x;
        if (inRegion && x > start) runs.push_back({y, start, x});
      }
    }
  }
}

// The region's pixels in runs, row after row: bands of rows on threads, joined in order.
std::vector<Run> Runs(const cv::Mat& image, uchar outside) {
  const int bands = static_cast<int>(RowBands(image));
  std::vector<std::vector<Run>> banded(bands);
  cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
    for (int band = range.start; band < range.end; ++band) {
      RowRuns(image, outside, image.rows * band / bands, image.rows * (band + 1) / bands,
              banded[band]);
    }
  });
  std::vector<Run> runs = std::move(banded.front());
  for (int band = 1; band < bands; ++band) {
    runs.insert(runs.end(), banded[band].begin(), banded[band].end());
  }
  return runs;
}

int Root(std::vector<int>& parent, int i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

// The 8-connected components of runs (in row order): each run's component in component, and
// each component's measures, numbered in the order of their first run.
std::vector<Component> Connect(const std::vector<Run>& runs, cv::Size size,
                               std::vector<int>& component) {
  const int count = static_cast<int>(runs.size());
  std::vector<int> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  // Runs of the row above that touch a run, diagonals included, overlap it once widened by one.
  int aboveBegin = 0, aboveEnd = 0;
  for (int rowBegin = 0; rowBegin < count;) {
    const int y = runs[rowBegin].y;
    int rowEnd = rowBegin;
    while (rowEnd < count && runs[rowEnd].y == y) ++rowEnd;
    if (aboveBegin == aboveEnd || runs[aboveBegin].y != y - 1) aboveBegin = aboveEnd;
    for (int j = aboveBegin, k = rowBegin; k < rowEnd; ++k) {
      while (j < aboveEnd && runs[j].end < runs[k].begin) ++j;
      for (int m = j; m < aboveEnd && runs[m].begin <= runs[k].end; ++m) {
        const int a = Root(parent, m), b = Root(parent, k);
        parent[std::max(a, b)] = std::min(a, b);
      }
    }
    aboveBegin = rowBegin;
    aboveEnd = rowBegin = rowEnd;
  }
  std::vector<Component> components;
  component.resize(count);
  for (int i = 0; i < count; ++i) {
    const Run& run = runs[i];
    const int root = Root(parent, i);
    const cv::Rect box(run.begin, run.y, run.end - run.begin, 1);
    if (root == i) {
      component[i] = static_cast<int>(components.size());
      components.push_back({box.width, box, false});
    } else {
      component[i] = component[root];
      Component& c = components[component[i]];
      c.area += box.width;
      c.box |= box;
    }
  }
  for (Component& c : components) {
    c.touchesBorder =
        c.box.x == 0 || c.box.y == 0 || c.box.br().x == size.width || c.box.br().y == size.height;
  }
  return components;
}

// Sets target (of image's size) to value over the 8-connected components of image's pixels other
// than outside that choose picks; returns the union of their boxes.
template <class Choose>
cv::Rect PaintComponents(const cv::Mat& image, uchar outside, Choose choose, cv::Mat& target,
                         uchar value) {
  const std::vector<Run> runs = Runs(image, outside);
  std::vector<int> component;
  const std::vector<Component> components = Connect(runs, image.size(), component);
  std::vector<char> chosen(components.size());
  cv::Rect painted;
  for (size_t k = 0; k < components.size(); ++k) {
    chosen[k] = choose(components[k]);
    if (chosen[k]) painted |= components[k].box;
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    if (chosen[component[i]]) {
      std::memset(target.ptr(runs[i].y) + runs[i].begin, value, runs[i].end - runs[i].begin);
    }
  }
  return painted;
}

}  // namespace

void Despeckle(const cv::Mat& alpha, int minArea, cv::Mat& out) {
  CV_Assert(alpha.type() == CV_8UC1 && minArea >= 0);
  if (&out != &alpha) alpha.copyTo(out);
  if (minArea <= 1) return;
  PaintComponents(
      out, 0, [&](const Component& c) { return c.area < minArea; }, out, 0);
  // A hole is enclosed by a ring of full alpha, which one island holds: labelling the whole frame
  // finds the same holes as searching each island's box would, and in runs it costs no more.
  PaintComponents(
      out, 255, [&](const Component& c) { return c.area < minArea && !c.touchesBorder; }, out, 255);
}

cv::Rect EnclosedHoles(const cv::Mat& alpha, int minArea, cv::Mat& holes) {
  CV_Assert(alpha.type() == CV_8UC1 && minArea >= 0 && &holes != &alpha);
  holes.create(alpha.size(), CV_8UC1);
  holes.setTo(0);
  return PaintComponents(
      alpha, 255, [&](const Component& c) { return c.area >= minArea && !c.touchesBorder; }, holes,
      255);
}

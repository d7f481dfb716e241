#include "matte/Islands.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "matte/RowBands.h"

namespace {

struct Component {
  int area = 0;
  cv::Rect box;
  bool touchesBorder = false;
};

// Area, box and whether it touches the edge of labels, per component. Counting here rather than
// asking the labelling for its statistics is several times faster: those sum coordinates for
// centroids over every pixel, the background included.
std::vector<Component> Measure(const cv::Mat& labels, int count) {
  std::vector<int> area(count, 0), left(count, labels.cols), top(count, labels.rows),
      right(count, -1), bottom(count, -1);
  std::mutex merging;
  cv::parallel_for_(
      cv::Range(0, labels.rows),
      [&](const cv::Range& rows) {
        std::vector<int> a(count, 0), l(count, labels.cols), t(count, labels.rows), r(count, -1),
            b(count, -1);
        for (int y = rows.start; y < rows.end; ++y) {
          const int* label = labels.ptr<int>(y);
          for (int x = 0; x < labels.cols; ++x) {
            const int k = label[x];
            if (k == 0) continue;
            ++a[k];
            l[k] = std::min(l[k], x);
            r[k] = std::max(r[k], x);
            t[k] = std::min(t[k], y);
            b[k] = std::max(b[k], y);
          }
        }
        const std::lock_guard<std::mutex> lock(merging);
        for (int k = 1; k < count; ++k) {
          area[k] += a[k];
          left[k] = std::min(left[k], l[k]);
          top[k] = std::min(top[k], t[k]);
          right[k] = std::max(right[k], r[k]);
          bottom[k] = std::max(bottom[k], b[k]);
        }
      },
      RowBands(labels));
  std::vector<Component> components(count);
  for (int k = 1; k < count; ++k) {
    Component& c = components[k];
    c.area = area[k];
    c.box = cv::Rect(left[k], top[k], right[k] - left[k] + 1, bottom[k] - top[k] + 1);
    c.touchesBorder =
        left[k] == 0 || top[k] == 0 || right[k] == labels.cols - 1 || bottom[k] == labels.rows - 1;
  }
  return components;
}

// Labels region's 8-connected components (label 0 is outside it) and sets out to value over
// those that choose picks; returns the others.
template <class Choose>
std::vector<Component> RemoveComponents(const cv::Mat& region, uchar value, Choose choose,
                                        cv::Mat& out) {
  cv::Mat labels;
  const int count = cv::connectedComponents(region, labels, 8, CV_32S);
  const std::vector<Component> components = Measure(labels, count);
  std::vector<uchar> chosen(count, 0);
  std::vector<Component> kept;
  for (int k = 1; k < count; ++k) {
    chosen[k] = choose(components[k]);
    if (!chosen[k]) kept.push_back(components[k]);
  }
  if (kept.size() + 1 == static_cast<size_t>(count)) return kept;
  cv::parallel_for_(
      cv::Range(0, out.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          const int* label = labels.ptr<int>(y);
          uchar* o = out.ptr(y);
          for (int x = 0; x < out.cols; ++x) {
            if (chosen[label[x]]) o[x] = value;
          }
        }
      },
      RowBands(out));
  return kept;
}

}  // namespace

void Despeckle(const cv::Mat& alpha, int minArea, cv::Mat& out) {
  CV_Assert(alpha.type() == CV_8UC1 && minArea >= 0);
  if (&out != &alpha) alpha.copyTo(out);
  if (minArea <= 1) return;
  // Every island lies inside the box around the pixels above 0.
  const cv::Rect box = cv::boundingRect(out);
  if (box.empty()) return;
  cv::Mat inside = out(box), region;
  cv::compare(inside, 0, region, cv::CMP_GT);
  const std::vector<Component> islands = RemoveComponents(
      region, 0, [&](const Component& c) { return c.area < minArea; }, inside);

  // A hole lies inside the box of the island around it, and whatever lies inside an island's box
  // without touching its edge is enclosed: searching those boxes alone finds every hole, at a
  // fraction of the cost of labelling the whole background.
  for (const Component& island : islands) {
    if (island.box.width < 3 || island.box.height < 3) continue;
    cv::Mat around = inside(island.box), background;
    cv::compare(around, 255, background, cv::CMP_LT);
    RemoveComponents(
        background, 255, [&](const Component& c) { return c.area < minArea && !c.touchesBorder; },
        around);
  }
}

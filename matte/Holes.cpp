#include "matte/Holes.h"

#include <opencv2/imgproc.hpp>

#include "matte/Islands.h"
#include "matte/PixelDifference.h"
#include "matte/RowBands.h"

namespace {

// row(y) for each row of area, counted from its top, on threads.
template <class Row>
void OverRows(cv::Rect area, Row row) {
  cv::parallel_for_(
      cv::Range(0, area.height),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) row(y);
      },
      RowBands(area.area()));
}

}  // namespace

void FillCamouflage(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& weak, int window,
                    int minArea, cv::Mat& alpha, cv::Mat& holes) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && weak.type() == CV_8UC1 &&
            alpha.type() == CV_8UC1 && window >= 0 && window <= MaxHoleWindow &&
            frame.size() == plate.size() && frame.size() == weak.size() &&
            frame.size() == alpha.size());
  if (window == 0) return;
  const cv::Rect box = EnclosedHoles(alpha, minArea, holes);
  if (box.empty()) return;
  // The holes' box and the squares around its pixels; the rest of the frame has nothing to count.
  const cv::Rect area = (box + cv::Point(-window, -window) + cv::Size(2 * window, 2 * window)) &
                        cv::Rect(cv::Point(), frame.size());
  const cv::Mat inHole = holes(area);
  // Each hole pixel tallies 1, and 256 more where it differs: a square's sum holds both counts,
  // the hole's pixels in its low byte and those that differ in its high one.
  cv::Mat tally(area.size(), CV_16UC1);
  OverRows(area, [&](int y) {
    const uchar* f = frame.ptr(area.y + y) + 3 * area.x;
    const uchar* p = plate.ptr(area.y + y) + 3 * area.x;
    const uchar* w = weak.ptr(area.y + y) + area.x;
    const uchar* h = inHole.ptr(y);
    ushort* t = tally.ptr<ushort>(y);
    // Holes are a small share of their box: the difference only where one is.
    for (int x = 0; x < area.width; ++x) {
      t[x] = !h[x] ? 0 : 2 * LargestDifference(f + 3 * x, p + 3 * x) > 3 * w[x] ? 257 : 1;
    }
  });
  cv::Mat sums;
  cv::boxFilter(tally, sums, CV_16U, cv::Size(2 * window + 1, 2 * window + 1), {-1, -1}, false,
                cv::BORDER_CONSTANT);
  // Three quarters above one and a half times the weak threshold: camouflage a few noise levels
  // off the scene passes it almost everywhere; the scene seen through passes it at its edges and
  // in a few pixels of noise.
  OverRows(area, [&](int y) {
    const uchar* h = inHole.ptr(y);
    const ushort* sum = sums.ptr<ushort>(y);
    uchar* a = alpha.ptr(area.y + y) + area.x;
    for (int x = 0; x < area.width; ++x) {
      if (h[x] && 4 * (sum[x] >> 8) >= 3 * (sum[x] & 255)) a[x] = 255;
    }
  });
}

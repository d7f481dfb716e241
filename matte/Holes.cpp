#include "matte/Holes.h"

#include <opencv2/imgproc.hpp>

#include "matte/Islands.h"
#include "matte/PixelDifference.h"

void FillCamouflage(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& weak, int window,
                    int minArea, cv::Mat& alpha) {
  CV_Assert(frame.type() == CV_8UC3 && plate.type() == CV_8UC3 && weak.type() == CV_8UC1 &&
            alpha.type() == CV_8UC1 && window >= 0 && window <= MaxHoleWindow &&
            frame.size() == plate.size() && frame.size() == weak.size() &&
            frame.size() == alpha.size());
  if (window == 0) return;
  cv::Mat holes;
  const cv::Rect box = EnclosedHoles(alpha, minArea, holes);
  if (box.empty()) return;
  // The holes' box and the squares around its pixels; the rest of the frame has nothing to count.
  const cv::Rect area = (box + cv::Point(-window, -window) + cv::Size(2 * window, 2 * window)) &
                        cv::Rect(cv::Point(), frame.size());
  const cv::Mat inHole = holes(area);
  cv::Mat differs(area.size(), CV_8UC1), holePixels;
  for (int y = 0; y < area.height; ++y) {
    const uchar* f = frame.ptr(area.y + y) + 3 * area.x;
    const uchar* p = plate.ptr(area.y + y) + 3 * area.x;
    const uchar* w = weak.ptr(area.y + y) + area.x;
    const uchar* h = inHole.ptr(y);
    uchar* d = differs.ptr(y);
    // Holes are a small share of their box: the difference only where one is.
    for (int x = 0; x < area.width; ++x) {
      d[x] = h[x] && LargestDifference(f + 3 * x, p + 3 * x) > 2 * w[x] ? 1 : 0;
    }
  }
  cv::threshold(inHole, holePixels, 0, 1, cv::THRESH_BINARY);
  const cv::Size square(2 * window + 1, 2 * window + 1);
  // Three quarters above twice the weak threshold: camouflage a few noise levels off the scene
  // passes it almost everywhere; the scene seen through passes it at its edges and in a few
  // pixels of noise.
  cv::Mat differing, counted;
  cv::boxFilter(differs, differing, CV_16U, square, {-1, -1}, false, cv::BORDER_CONSTANT);
  cv::boxFilter(holePixels, counted, CV_16U, square, {-1, -1}, false, cv::BORDER_CONSTANT);
  cv::Mat fill = (4 * differing >= 3 * counted) & inHole;
  alpha(area).setTo(255, fill);
}

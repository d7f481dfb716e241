#include "matte/Closing.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "matte/RowBands.h"

void CloseInBands(const cv::Mat& mask, const cv::Mat& shape, cv::Mat& out) {
  CV_Assert(mask.type() == CV_8UC1 && shape.rows % 2 == 1 && shape.cols % 2 == 1);
  CV_Assert(out.data != mask.data);
  const int reach = shape.rows / 2;
  out.create(mask.size(), CV_8UC1);
  cv::parallel_for_(
      cv::Range(0, mask.rows),
      [&](const cv::Range& rows) {
        // A closed row reads the dilation within reach of it, which reads the mask within reach
        // of that: rows past those change nothing in the band's own, nor do the band's edges.
        const int top = std::max(rows.start - 2 * reach, 0);
        const int bottom = std::min(rows.end + 2 * reach, mask.rows);
        cv::Mat closed;
        cv::morphologyEx(mask.rowRange(top, bottom), closed, cv::MORPH_CLOSE, shape, {-1, -1}, 1,
                         cv::BORDER_CONSTANT | cv::BORDER_ISOLATED, cv::Scalar(0));
        closed.rowRange(rows.start - top, rows.end - top).copyTo(out.rowRange(rows));
      },
      RowBands(mask));
}

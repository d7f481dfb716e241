#pragma once
// Images that FFmpeg's vectorised converters may read and write in whole vectors past the last
// pixel of a row: rows aligned and padded, and slack after the last row, as FFmpeg lays out its
// own frames. A cv::Mat whose rows are exactly width × channels bytes is not one.

#include <opencv2/core.hpp>

// True when image's rows and the bytes after them take FFmpeg's widest vectors.
bool IsPadded(const cv::Mat& image);

// Makes image a padded one of this size and type, keeping its buffer when it is one already; a
// new buffer starts zeroed, padding included, so that vectors never read undefined bytes.
void ShapePadded(cv::Mat& image, cv::Size size, int type);

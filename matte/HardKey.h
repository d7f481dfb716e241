#pragma once
// The hard key: the window program's rule, in one pass over the frame.

#include <opencv2/core.hpp>

// alpha (8-bit, one channel, the frame's size) = 255 where the largest of the three channel
// differences between frame and plate (both 8-bit BGR) is greater than threshold, else 0.
// Gives the same pixels as the window program's key for every threshold from 0 to 255.
void HardKeyAlpha(const cv::Mat& frame, const cv::Mat& plate, int threshold, cv::Mat& alpha);
// out = the frame where the hard key keeps it, else the backdrop (8-bit BGR of the frame's size):
// the key and the composite fused in one pass, as the window program's key and paste give them.
void HardKeyComposite(const cv::Mat& frame, const cv::Mat& plate, int threshold,
                      const cv::Mat& backdrop, cv::Mat& out);

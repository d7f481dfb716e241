#pragma once
// Notches and pinholes in the key, where the subject differs from the scene by less than the
// threshold but more than the noise: a seam, a fold of cloth, a pixel of colour close to the wall
// behind. A weak difference alone is the scene; inside the subject's outline, it is the subject,
// as far as it is above the noise.

#include <opencv2/core.hpp>

// Where a closing of alpha's full pixels by a disc of radius reach covers (gaps up to about twice
// reach across, inside the outline or notched into it; nothing past the outline), alpha becomes at
// least the pixel's largest channel difference d between frame and plate placed between its weak
// and strong thresholds: 0 up to weak, 255 from strong, in proportion between. Frame and plate
// 8-bit BGR; alpha, weak and strong 8-bit, one channel; all of one size. reach 0 changes nothing.
void FillNotches(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& weak,
                 const cv::Mat& strong, int reach, cv::Mat& alpha);

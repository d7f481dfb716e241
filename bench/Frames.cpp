/*
 * Seeds its random generators from constants or the frame index, so repeated calls give the same
 * pixels.
 */
#include "Frames.h"

#include <opencv2/imgproc.hpp>

namespace {

cv::Mat Texture(cv::Size size, int seed) {
  // One random cell per 16 pixels: 1920 x 1080 starts from 120 x 67.
  cv::Mat small(std::max(size.height / 16, 2), std::max(size.width / 16, 2), CV_8UC3);
  cv::RNG rng(seed);
  rng.fill(small, cv::RNG::UNIFORM, 30, 220);
  cv::Mat texture;
  cv::resize(small, texture, size, 0, 0, cv::INTER_CUBIC);
  return texture;
}

}  // namespace

BenchScene MakeScene(cv::Size size) {
  return {Texture(size, 1), Texture(size, 2)};
}

cv::Mat MakeFrame(const BenchScene& scene, int index) {
  const cv::Size size = scene.model.size();
  cv::Mat frame = scene.model.clone();
  // A foreground of about a sixth of the frame, walking to and fro.
  const int step = index % 16 < 8 ? index % 8 : 7 - index % 8;
  // Step runs 0 to 7 and back, moving the centre between 2/11 and 9/11 of the width.
  const cv::Point centre(size.width * (2 + step) / 11, size.height * 5 / 8);
  cv::ellipse(frame, centre, cv::Size(size.width / 10, size.height * 3 / 8), 0, 0, 360,
              cv::Scalar(60, 40 + 5 * step, 200), cv::FILLED);
  // Signed, so noise can darken as well as brighten.
  cv::Mat noise(size, CV_16SC3);
  cv::RNG rng(index);
  rng.fill(noise, cv::RNG::NORMAL, 0, 3);
  cv::add(frame, noise, frame, cv::noArray(), CV_8UC3);
  return frame;
}

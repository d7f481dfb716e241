#pragma once
// Realistic frames for the benchmarks: a textured still scene with sensor noise, and a
// foreground that moves across it from frame to frame.

#include <opencv2/core.hpp>

struct BenchScene {
  cv::Mat model;       // the empty scene, as the background model
  cv::Mat background;  // the picture pasted behind the foreground
};

BenchScene MakeScene(cv::Size size);
// Frame index of the scene: the empty scene with noise and a figure at its place for the index.
cv::Mat MakeFrame(const BenchScene& scene, int index);

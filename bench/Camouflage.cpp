#include "Camouflage.h"

#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

constexpr int Shift = 3;  // drawing coordinates in eighths of a pixel
// The T-shirt a shade darker and bluer than the wall behind it: every channel within the default
// threshold, the largest some ten times the camera's noise at this brightness.
const cv::Scalar TShirtOffset(-9, -12, -14);

cv::Point Fixed(cv::Point2d p) {
  return cv::Point(cvRound(p.x * (1 << Shift)), cvRound(p.y * (1 << Shift)));
}

cv::Size FixedAxes(cv::Size2d axes) {
  return cv::Size(cvRound(axes.width * (1 << Shift)), cvRound(axes.height * (1 << Shift)));
}

// The wall: a grey-green paint under uneven light with a faint grain, and a skirting board.
cv::Mat Wall(cv::Size size, cv::RNG& rng) {
  cv::Mat shading(cv::Size(5, 3), CV_32F);
  rng.fill(shading, cv::RNG::UNIFORM, 0.85, 1.1);
  cv::resize(shading, shading, size, 0, 0, cv::INTER_CUBIC);
  cv::Mat grain(cv::Size(size.width / 3, size.height / 3), CV_32F);
  rng.fill(grain, cv::RNG::UNIFORM, -5, 5);
  cv::resize(grain, grain, size, 0, 0, cv::INTER_CUBIC);
  cv::Mat wall(size, CV_32FC3, cv::Scalar(128, 142, 140));
  std::vector<cv::Mat> channels;
  cv::split(wall, channels);
  for (cv::Mat& c : channels) c = c.mul(shading) + grain;
  cv::merge(channels, wall);
  cv::rectangle(wall, cv::Rect(0, int(0.9 * size.height), size.width, size.height),
                cv::Scalar(60, 70, 90), cv::FILLED);
  return wall;
}

// The figure at frame k: coverage (8-bit, anti-aliased) and colour (float BGR, wider than the
// coverage so that the anti-aliased fringe has the colour of what it fringes).
void DrawFigure(cv::Size size, int k, const cv::Mat& wall, double shade, cv::Mat& coverage,
                cv::Mat& colour) {
  const double w = size.width, h = size.height, tall = 0.72 * h;
  const double x = 0.5 * w + 0.008 * w * std::sin(0.21 * k);
  const double feet = 0.93 * h;
  const double lean = 0.012 * tall * std::sin(0.13 * k + 1);
  const cv::Scalar skin(90, 125, 190), jacket(40, 60, 130), trousers(90, 55, 35), hair(25, 30, 45);
  coverage = cv::Mat(size, CV_8U, cv::Scalar(0));
  colour = cv::Mat(size, CV_32FC3, cv::Scalar(0, 0, 0));
  const auto limb = [&](cv::Point2d from, cv::Point2d to, double width, const cv::Scalar& c) {
    const int thickness = std::max(1, cvRound(width));
    cv::line(coverage, Fixed(from), Fixed(to), 255, thickness, cv::LINE_AA, Shift);
    cv::line(colour, Fixed(from), Fixed(to), c, thickness + 2, cv::LINE_8, Shift);
  };
  const auto blob = [&](cv::Point2d centre, cv::Size2d axes, const cv::Scalar& c) {
    cv::ellipse(coverage, Fixed(centre), FixedAxes(axes), 0, 0, 360, 255, cv::FILLED, cv::LINE_AA,
                Shift);
    cv::ellipse(colour, Fixed(centre), FixedAxes(axes + cv::Size2d(1, 1)), 0, 0, 360, c, cv::FILLED,
                cv::LINE_8, Shift);
  };
  const cv::Point2d hip(x + lean, feet - 0.47 * tall), shoulder(x + lean, feet - 0.78 * tall);
  for (int side : {-1, 1}) {
    limb(hip + cv::Point2d(side * 0.05 * tall, 0), {x + side * 0.12 * tall, feet}, 0.08 * tall,
         trousers);
  }
  const cv::Point2d body(x + lean, feet - 0.63 * tall);
  const cv::Size2d torso(0.13 * tall, 0.2 * tall);
  blob(body, torso, jacket);
  // The T-shirt between the jacket's open fronts: the wall behind it, smoothed, a shade off.
  cv::Mat shirt(size, CV_8U, cv::Scalar(0));
  cv::ellipse(shirt, Fixed(body + cv::Point2d(0, 0.01 * tall)),
              FixedAxes({0.07 * tall, 0.16 * tall}), 0, 0, 360, 255, cv::FILLED, cv::LINE_8, Shift);
  cv::Mat local;
  cv::GaussianBlur(wall, local, cv::Size(), 0.02 * w);
  cv::Mat tshirt = local + TShirtOffset * shade;
  tshirt.copyTo(colour, shirt);
  // One arm hangs; the other's hand rests on the hip, and the wall shows through its crook.
  const double arm = std::max(3.0, 0.03 * tall);
  const cv::Point2d left = shoulder + cv::Point2d(-0.1 * tall, 0.01 * tall);
  limb(left, left + cv::Point2d(-0.05 * tall, 0.34 * tall), arm, skin);
  const cv::Point2d right = shoulder + cv::Point2d(0.09 * tall, 0.01 * tall);
  const cv::Point2d elbow =
      right + cv::Point2d((0.17 + 0.01 * std::sin(0.17 * k)) * tall, 0.17 * tall);
  limb(right, elbow, arm, jacket);
  limb(elbow, hip + cv::Point2d(0.07 * tall, -0.02 * tall), arm, jacket);
  const cv::Point2d head = shoulder + cv::Point2d(0, -0.12 * tall);
  limb(shoulder, head, 0.06 * tall, skin);
  blob(head, {0.065 * tall, 0.08 * tall}, skin);
  blob(head + cv::Point2d(0, -0.05 * tall), {0.06 * tall, 0.035 * tall}, hair);
}

}  // namespace

GroundTruthClip MakeCamouflageClip(cv::Size size, int cleanCount, int frameCount, int seed,
                                   double shade) {
  cv::RNG rng(seed);
  const cv::Mat wall = Wall(size, rng);
  GroundTruthClip clip;
  for (int t = 0; t < cleanCount; ++t) clip.clean.push_back(RecordAsCamera(wall, t, rng));
  for (int k = 0; k < frameCount; ++k) {
    cv::Mat coverage, colour;
    DrawFigure(size, k, wall, shade, coverage, colour);
    cv::Mat alpha;
    coverage.convertTo(alpha, CV_32F, 1.0 / 255);
    cv::Mat alpha3;
    cv::merge(std::vector<cv::Mat>{alpha, alpha, alpha}, alpha3);
    const cv::Mat picture = colour.mul(alpha3) + wall.mul(cv::Scalar::all(1) - alpha3);
    clip.frames.push_back(RecordAsCamera(picture, cleanCount + k, rng));
    clip.alphas.push_back(alpha);
  }
  return clip;
}

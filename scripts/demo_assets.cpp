// Writes the demo's background picture "naranjos.jpg" and a short video "demo.avi" into the
// folder given on the command line: a still room for a few seconds, then a figure that walks
// through it to and fro and ends standing in the middle, waving, so the windows keep a telling
// last picture. Everything is drawn here, with a little sensor noise so the threshold matters.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

const cv::Size FrameSize(640, 360);
constexpr double FramesPerSecond = 25;
constexpr int StillFrames = 100;
constexpr int CrossingFrames = 300;  // from one edge to the other
constexpr int Crossings = 4;
constexpr int ArrivingFrames = 100;  // from the left edge to the middle
constexpr int StandingFrames = 100;
constexpr int OffLeft = -60;
constexpr int OffRight = 700;
constexpr int Middle = 320;

cv::Mat OrangeGrove() {
  cv::Mat picture(480, 720, CV_8UC3);
  for (int y = 0; y < picture.rows; ++y) {
    const double t = double(y) / picture.rows;
    picture.row(y).setTo(cv::Scalar(235 - 60 * t, 200 - 30 * t, 140 - 40 * t));
  }
  cv::rectangle(picture, {0, 300}, {720, 480}, cv::Scalar(60, 140, 90), cv::FILLED);
  cv::RNG rng(7);
  for (int tree = 0; tree < 6; ++tree) {
    const cv::Point trunk(60 + tree * 120, 360 + (tree % 2) * 30);
    cv::rectangle(picture, trunk - cv::Point(8, 0), trunk + cv::Point(8, 70),
                  cv::Scalar(30, 60, 90), cv::FILLED);
    const cv::Point crown = trunk - cv::Point(0, 40);
    cv::circle(picture, crown, 62, cv::Scalar(40, 110, 40), cv::FILLED);
    for (int fruit = 0; fruit < 14; ++fruit) {
      const cv::Point at = crown + cv::Point(rng.uniform(-45, 45), rng.uniform(-45, 45));
      cv::circle(picture, at, 7, cv::Scalar(0, 140, 255), cv::FILLED);
    }
  }
  return picture;
}

cv::Mat Room() {
  cv::Mat room(FrameSize, CV_8UC3, cv::Scalar(170, 190, 205));
  for (int x = 0; x < room.cols; x += 40) {
    cv::line(room, {x, 0}, {x, 270}, cv::Scalar(150, 172, 190), 2);
  }
  cv::rectangle(room, {0, 270}, {640, 360}, cv::Scalar(70, 100, 140), cv::FILLED);
  cv::rectangle(room, {420, 50}, {580, 170}, cv::Scalar(240, 220, 160), cv::FILLED);
  cv::rectangle(room, {420, 50}, {580, 170}, cv::Scalar(60, 60, 60), 4);
  cv::rectangle(room, {60, 180}, {200, 280}, cv::Scalar(40, 70, 110), cv::FILLED);
  cv::circle(room, {130, 150}, 30, cv::Scalar(50, 150, 60), cv::FILLED);
  return room;
}

// Where the figure stands in frame step (counted from its first appearance).
int FigureX(int step) {
  const int walking = CrossingFrames * Crossings;
  if (step < walking) {
    const int leg = step / CrossingFrames;
    const double along = double(step % CrossingFrames) / CrossingFrames;
    const double fromLeft = leg % 2 == 0 ? along : 1 - along;
    return int(OffLeft + fromLeft * (OffRight - OffLeft));
  }
  if (step < walking + ArrivingFrames) {
    return OffLeft + (Middle - OffLeft) * (step - walking) / ArrivingFrames;
  }
  return Middle;
}

void DrawFigure(cv::Mat& frame, int step) {
  const int x = FigureX(step);
  const int wave = int(25 * std::sin(step * 0.4));
  const cv::Scalar shirt(150, 60, 30), skin(100, 140, 235), trousers(40, 40, 40);
  cv::rectangle(frame, {x - 30, 150}, {x + 30, 260}, shirt, cv::FILLED);
  cv::rectangle(frame, {x - 25, 260}, {x + 25, 345}, trousers, cv::FILLED);
  cv::circle(frame, {x, 120}, 28, skin, cv::FILLED);
  cv::line(frame, {x + 28, 165}, {x + 70, 110 + wave}, shirt, 14);
  cv::line(frame, {x - 28, 165}, {x - 55, 240}, shirt, 14);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  if (!cv::imwrite((folder / "naranjos.jpg").string(), OrangeGrove())) {
    std::fprintf(stderr, "cannot write %s\n", (folder / "naranjos.jpg").c_str());
    return 1;
  }
  const std::string video = (folder / "demo.avi").string();
  cv::VideoWriter writer(video, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                         FramesPerSecond, FrameSize);
  if (!writer.isOpened()) {
    std::fprintf(stderr, "cannot write %s\n", video.c_str());
    return 1;
  }
  const cv::Mat room = Room();
  cv::RNG rng(11);
  cv::Mat noise(FrameSize, CV_16SC3);
  const int total = StillFrames + CrossingFrames * Crossings + ArrivingFrames + StandingFrames;
  for (int i = 0; i < total; ++i) {
    cv::Mat frame = room.clone();
    if (i >= StillFrames) DrawFigure(frame, i - StillFrames);
    rng.fill(noise, cv::RNG::NORMAL, 0, 2);
    cv::add(frame, noise, frame, cv::noArray(), CV_8UC3);
    writer.write(frame);
  }
  return 0;
}

// The OBS end-to-end test's own clip, and its comparison of OBS's recording with the render's:
//   clip FILE PLATE                  a lossless clip of a still scene a subject crosses, and the
//                                    scene alone (the plate) as a picture
//   compare RECORDING REFERENCE CLIP each recorded frame against its closest frame of the render's
//                                    output and of the clip unkeyed; fails unless every recorded
//                                    frame is within the codec's tolerance of the render's, and
//                                    nearer to it than to the clip where the key changes anything
// OBS plays the clip at its own pace, so its frames are matched by content, not by number.

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

const cv::Size Size(320, 240);
constexpr int Frames = 240;
constexpr double Rate = 30;
// Mean absolute difference per channel, in levels: what OBS's conversion of its canvas to
// BT.709 4:4:4 for its lossless recording, and back, may leave by rounding, and the render's and
// OBS's own ways of spreading 4:2:0 chroma (0.36 measured on BGRX frames, 0.71 on I420).
constexpr double Tolerance = 1.5;

cv::Mat Scene() {
  cv::Mat scene(Size, CV_8UC3);
  for (int y = 0; y < Size.height; ++y) {
    for (int x = 0; x < Size.width; ++x) {
      scene.at<cv::Vec3b>(y, x) = cv::Vec3b(60 + x / 3, 90 + y / 3, 150 - (x + y) / 8);
    }
  }
  cv::rectangle(scene, cv::Rect(200, 30, 80, 50), cv::Scalar(30, 40, 200), cv::FILLED);
  return scene;
}

cv::Mat ClipFrame(const cv::Mat& scene, int index) {
  cv::Mat frame = scene.clone();
  // Every frame's subject in another place, so that frames are told apart by content.
  const int x = 20 + index;
  cv::rectangle(frame, cv::Rect(x, 90, 50, 110), cv::Scalar(200, 220, 60), cv::FILLED);
  cv::circle(frame, cv::Point(x + 25, 75), 18, cv::Scalar(120, 60, 220), cv::FILLED);
  return frame;
}

std::vector<cv::Mat> ReadAll(const std::string& path) {
  cv::VideoCapture video(path, cv::CAP_FFMPEG);
  std::vector<cv::Mat> frames;
  for (cv::Mat frame; video.read(frame);) frames.push_back(frame.clone());
  return frames;
}

double MeanDifference(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat difference;
  cv::absdiff(a, b, difference);
  const cv::Scalar mean = cv::mean(difference);
  return (mean[0] + mean[1] + mean[2]) / 3;
}

double Closest(const cv::Mat& frame, const std::vector<cv::Mat>& candidates) {
  double best = std::numeric_limits<double>::infinity();
  for (const cv::Mat& candidate : candidates) {
    if (candidate.size() == frame.size()) best = std::min(best, MeanDifference(frame, candidate));
  }
  return best;
}

int MakeClip(const std::string& path, const std::string& platePath) {
  const cv::Mat scene = Scene();
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), Rate,
                         Size);
  if (!writer.isOpened() || !cv::imwrite(platePath, scene)) return 1;
  for (int i = 0; i < Frames; ++i) writer.write(ClipFrame(scene, i));
  return 0;
}

int Compare(const std::string& recording, const std::string& reference, const std::string& clip) {
  const std::vector<cv::Mat> recorded = ReadAll(recording);
  const std::vector<cv::Mat> keyed = ReadAll(reference);
  const std::vector<cv::Mat> unkeyed = ReadAll(clip);
  if (recorded.empty() || keyed.empty() || unkeyed.empty()) {
    std::fprintf(stderr, "compare: no frames read (recording %zu, render %zu, clip %zu)\n",
                 recorded.size(), keyed.size(), unkeyed.size());
    return 1;
  }
  double worst = 0, worstUnkeyed = std::numeric_limits<double>::infinity();
  int failures = 0;
  for (size_t i = 0; i < recorded.size(); ++i) {
    const double toKeyed = Closest(recorded[i], keyed);
    const double toUnkeyed = Closest(recorded[i], unkeyed);
    worst = std::max(worst, toKeyed);
    worstUnkeyed = std::min(worstUnkeyed, toUnkeyed);
    if (toKeyed > Tolerance || toKeyed >= toUnkeyed) {
      if (++failures <= 5) {
        std::fprintf(stderr,
                     "frame %zu: %.2f levels from the render's closest, %.2f from the clip's\n", i,
                     toKeyed, toUnkeyed);
      }
    }
  }
  std::printf(
      "%zu recorded frames: at most %.2f levels from the render's closest frame (tolerance "
      "%.1f); at least %.2f from the unkeyed clip's\n",
      recorded.size(), worst, Tolerance, worstUnkeyed);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "clip" && argc == 4) return MakeClip(argv[2], argv[3]);
  if (command == "compare" && argc == 5) return Compare(argv[2], argv[3], argv[4]);
  std::fputs("usage: recording_compare clip FILE PLATE | compare RECORDING REFERENCE CLIP\n",
             stderr);
  return 2;
}

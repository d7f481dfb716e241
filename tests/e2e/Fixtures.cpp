// Fixtures for the end-to-end test, made on the spot:
//   picture FILE          a background picture
//   video FILE COUNT      a lossless AVI whose frames all differ (a moving block, the index in
//   pixels) frame-of VIDEO IMAGE  prints the index of the video frame equal to the image; fails if
//   none

#include <cstdio>
#include <cstdlib>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

const cv::Size FrameSize(64, 48);

cv::Mat Frame(int index) {
  cv::Mat frame(FrameSize, CV_8UC3, cv::Scalar(120, 140, 160));
  const int x = index % (FrameSize.width - 10);
  cv::rectangle(frame, cv::Rect(x, 10, 10, 20), cv::Scalar(20, 220, 40), cv::FILLED);
  // The index, spelled out in the bottom row: no two frames are alike.
  for (int bit = 0; bit < 24; ++bit) {
    frame.at<cv::Vec3b>(FrameSize.height - 1, bit) =
        (index >> bit) & 1 ? cv::Vec3b(255, 255, 255) : cv::Vec3b(0, 0, 0);
  }
  return frame;
}

int Usage() {
  std::fputs("usage: fixtures picture FILE | video FILE COUNT | frame-of VIDEO IMAGE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "picture") {
    cv::Mat picture(90, 120, CV_8UC3, cv::Scalar(40, 150, 250));
    cv::circle(picture, {60, 45}, 30, cv::Scalar(30, 120, 20), cv::FILLED);
    return cv::imwrite(argv[2], picture) ? 0 : 1;
  }
  if (command == "video" && argc == 4) {
    cv::VideoWriter writer(argv[2], cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 25,
                           FrameSize);
    if (!writer.isOpened()) return 1;
    for (int i = 0, count = std::atoi(argv[3]); i < count; ++i) writer.write(Frame(i));
    return 0;
  }
  if (command == "frame-of" && argc == 4) {
    const cv::Mat image = cv::imread(argv[3], cv::IMREAD_COLOR);
    cv::VideoCapture video(argv[2], cv::CAP_FFMPEG);
    cv::Mat frame;
    for (int index = 0; !image.empty() && video.read(frame); ++index) {
      if (frame.size() == image.size() && cv::norm(frame, image, cv::NORM_INF) == 0) {
        std::printf("%d\n", index);
        return 0;
      }
    }
    std::fprintf(stderr, "%s is no frame of %s\n", argv[3], argv[2]);
    return 1;
  }
  return Usage();
}

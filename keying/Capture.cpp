#include "keying/Capture.h"

#include <filesystem>
#include <system_error>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

class OpenCvCapture final : public Capture {
 public:
  explicit OpenCvCapture(cv::VideoCapture capture) : capture_(std::move(capture)) {}

  const IplImage* QueryFrame() override {
    if (!capture_.read(decoded_) || decoded_.empty()) return nullptr;
    if (size_.empty()) size_ = decoded_.size();
    ConformFrame(decoded_, size_, frame_);
    header_ = cvIplImage(frame_);
    return &header_;
  }

  bool SetProperty(int property, double value) override { return capture_.set(property, value); }

 private:
  cv::VideoCapture capture_;
  cv::Mat decoded_;
  cv::Mat frame_;
  cv::Size size_;
  IplImage header_;
};

CapturePtr OpenedOrNull(cv::VideoCapture capture) {
  if (!capture.isOpened()) return nullptr;
  return std::make_unique<OpenCvCapture>(std::move(capture));
}

}  // namespace

CapturePtr OpenCvSources::OpenCamera(int index) {
  return OpenedOrNull(cv::VideoCapture(index));
}

CapturePtr OpenCvSources::OpenFile(const std::string& path) {
  // FFmpeg reads a leading "name:" as a protocol; an absolute path to an existing regular file
  // is only ever that file.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(path, error);
  if (path.empty() || error || !std::filesystem::is_regular_file(file, error)) return nullptr;
  return OpenedOrNull(cv::VideoCapture(file.string(), cv::CAP_FFMPEG));
}

void ConformFrame(const cv::Mat& decoded, cv::Size size, cv::Mat& frame) {
  if (decoded.type() == CV_8UC3 && decoded.size() == size) {
    frame = decoded;
    return;
  }
  cv::Mat eightBit = decoded;
  if (decoded.depth() == CV_16U)
    decoded.convertTo(eightBit, CV_8U, 1.0 / 256);
  else if (decoded.depth() != CV_8U)
    decoded.convertTo(eightBit, CV_8U);
  cv::Mat colour = eightBit;
  if (eightBit.channels() == 4) {
    cv::cvtColor(eightBit, colour, cv::COLOR_BGRA2BGR);
  } else if (eightBit.channels() != 3) {
    // Grey, or a raw layout nothing says how to read: its first plane as grey at least keys.
    cv::Mat grey;
    cv::extractChannel(eightBit, grey, 0);
    cv::cvtColor(grey, colour, cv::COLOR_GRAY2BGR);
  }
  if (colour.size() == size)
    frame = colour;
  else
    cv::resize(colour, frame, size);
}

#include "support/TestVideo.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

void WriteVideo(const std::string& path, const std::vector<cv::Mat>& frames) {
  const cv::Size size = frames.empty() ? cv::Size(32, 24) : frames.front().size();
  cv::VideoWriter writer(path, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 25,
                         size);
  if (!writer.isOpened()) throw std::runtime_error("cannot write test video " + path);
  for (const cv::Mat& frame : frames) writer.write(frame);
}

std::vector<cv::Mat> SceneFrames(int count, cv::Size size) {
  cv::Mat scene(size, CV_8UC3);
  cv::RNG rng(3);
  rng.fill(scene, cv::RNG::UNIFORM, 40, 200);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    cv::Mat frame = scene.clone();
    if (i > 0) {
      const int x = (i * 5) % (size.width - 8);
      cv::rectangle(frame, cv::Rect(x, size.height / 4, 8, size.height / 2),
                    cv::Scalar(20 + 30 * i, 240, 10), cv::FILLED);
      // A faint change, just around the default threshold, on the rows below the block.
      frame.row(size.height - 2) += cv::Scalar(28 + i, 0, 0);
    }
    frames.push_back(frame);
  }
  return frames;
}

cv::Mat LargestDifference(const cv::Mat& frame, const cv::Mat& model) {
  cv::Mat largest(frame.size(), CV_8UC1);
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      int value = 0;
      for (int c = 0; c < 3; ++c) {
        value =
            std::max(value, std::abs(frame.at<cv::Vec3b>(y, x)[c] - model.at<cv::Vec3b>(y, x)[c]));
      }
      largest.at<uchar>(y, x) = static_cast<uchar>(value);
    }
  }
  return largest;
}

cv::Mat ExpectedOutput(const cv::Mat& frame, const cv::Mat& model, const cv::Mat& background,
                       int threshold) {
  const cv::Mat largest = LargestDifference(frame, model);
  cv::Mat output = frame.clone();
  for (int y = 0; y < frame.rows; ++y) {
    for (int x = 0; x < frame.cols; ++x) {
      if (largest.at<uchar>(y, x) <= threshold) {
        output.at<cv::Vec3b>(y, x) = background.at<cv::Vec3b>(y, x);
      }
    }
  }
  return output;
}

void RecordingDisplay::ShowImage(const char* name, const IplImage* image) {
  showings.push_back({waits_ - 1, name, cv::cvarrToMat(image).clone()});
}

int RecordingDisplay::WaitKey(int) {
  if (onWait) onWait(waits_);
  const auto key = keys.find(waits_++);
  return key == keys.end() ? -1 : key->second;
}

void RecordingDisplay::Clear() {
  showings.clear();
  created.clear();
  waits_ = 0;
}

std::vector<cv::Mat> RecordingDisplay::Shown(const std::string& window) const {
  std::vector<cv::Mat> images;
  for (const Showing& showing : showings) {
    if (showing.window == window) images.push_back(showing.image);
  }
  return images;
}

std::vector<int> RecordingDisplay::IterationsShowing(const std::string& window) const {
  std::vector<int> iterations;
  for (const Showing& showing : showings) {
    if (showing.window == window) iterations.push_back(showing.iteration);
  }
  return iterations;
}

namespace {

// Wraps a real capture: counts itself alive, records property settings and, when asked, hands
// its frames out stored bottom-up, as some capture drivers do.
class RecordingCapture final : public Capture {
 public:
  RecordingCapture(CapturePtr real, RecordingSources& sources)
      : real_(std::move(real)), sources_(sources) {
    ++sources_.liveCaptures;
  }
  ~RecordingCapture() override { --sources_.liveCaptures; }

  const IplImage* QueryFrame() override {
    const IplImage* frame = real_->QueryFrame();
    if (!frame || !sources_.bottomUp) return frame;
    cv::flip(cv::cvarrToMat(frame), stored_, 0);
    header_ = cvIplImage(stored_);
    header_.origin = IPL_ORIGIN_BL;
    return &header_;
  }

  bool SetProperty(int property, double value) override {
    sources_.properties.emplace_back(property, value);
    return real_->SetProperty(property, value);
  }

 private:
  CapturePtr real_;
  RecordingSources& sources_;
  cv::Mat stored_;
  IplImage header_;
};

}  // namespace

CapturePtr RecordingSources::OpenCamera(int) {
  ++camerasRequested;
  return nullptr;
}

CapturePtr RecordingSources::OpenFile(const std::string& path) {
  CapturePtr real = real_.OpenFile(path);
  if (!real) return nullptr;
  return std::make_unique<RecordingCapture>(std::move(real), *this);
}

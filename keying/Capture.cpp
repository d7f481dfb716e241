#include "keying/Capture.h"

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "common/HandOver.h"
#include "common/ImageFiles.h"

namespace {

class OpenCvCapture final : public Capture {
 public:
  OpenCvCapture(cv::VideoCapture capture, HandOverPolicy policy)
      : capture_(std::move(capture)), frames_(1, policy), reader_([this] { ReadAll(); }) {}

  ~OpenCvCapture() override {
    frames_.Close();
    reader_.join();
  }

  const IplImage* QueryFrame() override {
    if (!frames_.Take(frame_)) return nullptr;
    header_ = cvIplImage(frame_);
    return &header_;
  }

  bool SetProperty(int property, double value) override {
    // After the read ahead, so that a change always reaches the same frame of a file.
    frames_.AwaitNext();
    ++setters_;
    std::lock_guard<std::mutex> lock(captureMutex_);
    --setters_;
    settersDone_.notify_all();
    return capture_.set(property, value);
  }

 private:
  // On the reader thread, which reads the next frame while the run works on the current one. A
  // file waits for room before reading, not after: never more than one frame is read ahead, so a
  // setting changed on the source reaches the frame after the one waiting.
  void ReadAll() {
    cv::Mat frame;  // a replaced or given-back frame, whose buffer the next read reuses
    try {
      while (frames_.AwaitRoom() && ReadNext(frame) && frames_.Put(frame)) {
      }
      frames_.End();
    } catch (...) {
      frames_.Fail(std::current_exception());
    }
  }

  bool ReadNext(cv::Mat& frame) {
    std::unique_lock<std::mutex> lock(captureMutex_);
    // A camera's reader would take the lock again right after each read, before a waiting
    // setter woke, and could keep it from the setter for ever.
    settersDone_.wait(lock, [this] { return setters_ == 0; });
    if (!capture_.read(frame) || frame.empty()) return false;
    lock.unlock();
    if (size_.empty()) size_ = frame.size();
    cv::Mat conformed;
    ConformFrame(frame, size_, conformed);
    frame = conformed;
    return true;
  }

  std::mutex captureMutex_;  // cv::VideoCapture is not safe across threads
  std::condition_variable settersDone_;
  std::atomic<int> setters_{0};
  cv::VideoCapture capture_;
  cv::Size size_;  // the reader's: fixed by the first frame
  cv::Mat frame_;  // the run's current frame
  IplImage header_;
  HandOver<cv::Mat> frames_;
  std::thread reader_;  // last: it reads through the members above
};

CapturePtr OpenedOrNull(cv::VideoCapture capture, HandOverPolicy policy) {
  if (!capture.isOpened()) return nullptr;
  return std::make_unique<OpenCvCapture>(std::move(capture), policy);
}

}  // namespace

CapturePtr OpenCvSources::OpenCamera(int index) {
  return OpenedOrNull(cv::VideoCapture(index), HandOverPolicy::KeepNewest);
}

CapturePtr OpenCvSources::OpenFile(const std::string& path) {
  // FFmpeg reads a leading "name:" as a protocol; an absolute path to an existing regular file
  // is only ever that file.
  std::error_code error;
  const std::filesystem::path file = std::filesystem::absolute(path, error);
  if (path.empty() || error || !std::filesystem::is_regular_file(file, error)) return nullptr;
  cv::VideoCapture capture(file.string(), cv::CAP_FFMPEG);
  // A few header bytes can declare frames of gigabytes, which the run would hold several of.
  if (capture.get(cv::CAP_PROP_FRAME_WIDTH) * capture.get(cv::CAP_PROP_FRAME_HEIGHT) >
      double(MaxPicturePixels)) {
    return nullptr;
  }
  return OpenedOrNull(std::move(capture), HandOverPolicy::KeepEvery);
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

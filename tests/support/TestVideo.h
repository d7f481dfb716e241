#pragma once
// Lossless test videos, and doubles for what the video run talks to: a host, a display that
// records every showing and types keys, and sources that can flag frames bottom-up.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "keying/Capture.h"
#include "keying/Display.h"
#include "keying/VideoRun.h"

// Writes the frames as an FFV1 AVI (lossless, so decoded frames equal these exactly).
void WriteVideo(const std::string& path, const std::vector<cv::Mat>& frames);
// A textured still scene of the given size; from frame 1 on a block moves across it.
std::vector<cv::Mat> SceneFrames(int count, cv::Size size = cv::Size(32, 24));

// A damaged or odd copy of a clip, and how many of its first frames are the frames as written.
struct DamagedClip {
  const char* name;
  std::string bytes;
  size_t intactFrames;
};
// Copies of the frames (two at least) as WriteVideo writes them: cut in the header, after it, in
// the middle and in the last frame; with bytes flipped in the frames; with a header declaring a
// frame of 256 million pixels, a size FFmpeg still accepts; and, as PNG pictures muxed by ffmpeg,
// with the second half of the frames twice as large.
std::vector<DamagedClip> DamagedClips(const std::vector<cv::Mat>& frames);

// The largest of the three channel differences, per pixel, as an 8-bit grey image.
cv::Mat LargestDifference(const cv::Mat& frame, const cv::Mat& model);
// The per-pixel rule, written plainly: the background where no channel differs from the model by
// more than the threshold, the frame elsewhere.
cv::Mat ExpectedOutput(const cv::Mat& frame, const cv::Mat& model, const cv::Mat& background,
                       int threshold);

class FakeHost : public VideoHost {
 public:
  bool cameraSelected = false;
  std::optional<std::string> file;
  int threshold = 30;
  std::vector<std::string> messages;
  int fileRequests = 0;
  int pumps = 0;
  // Called on every pump with the pump's number from 0, as a window's handlers would run.
  std::function<void(int)> onPump;

  bool CameraSelected() override { return cameraSelected; }
  std::optional<std::string> ChooseVideoFile() override {
    ++fileRequests;
    return file;
  }
  int Threshold() override { return threshold; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void PumpEvents() override {
    if (onPump) onPump(pumps);
    ++pumps;
  }
};

class RecordingDisplay : public Display {
 public:
  struct Showing {
    int iteration;  // counted by key waits, from 0
    std::string window;
    cv::Mat image;
  };
  std::vector<Showing> showings;
  std::vector<std::pair<std::string, int>> created;
  std::map<int, int> keys;  // iteration -> key code typed
  // Called at each key wait with the iteration it starts.
  std::function<void(int)> onWait;

  void NamedWindow(const char* name, int flags) override { created.emplace_back(name, flags); }
  void ShowImage(const char* name, const IplImage* image) override;
  int WaitKey(int delay) override;

  // Forgets every showing and starts counting iterations anew, for the next run.
  void Clear();
  std::vector<cv::Mat> Shown(const std::string& window) const;
  std::vector<int> IterationsShowing(const std::string& window) const;

 private:
  int waits_ = 0;
};

class RecordingSources : public VideoSources {
 public:
  bool bottomUp = false;
  std::vector<std::pair<int, double>> properties;
  int liveCaptures = 0;
  int camerasRequested = 0;

  CapturePtr OpenCamera(int index) override;
  CapturePtr OpenFile(const std::string& path) override;

 private:
  OpenCvSources real_;
};

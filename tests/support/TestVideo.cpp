#include "support/TestVideo.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "support/Commands.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

uint32_t LittleEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  // Goes from the highest byte down, so 80 3E 00 00 reads as 0x3E80, which is 16000. The cast
  // stops bytes of 0x80 and above from being sign-extended.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

void PutLittleEndian(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The frame chunks of an AVI's movi list, from its first chunk at `at`, that end within the
// first `length` bytes.
size_t WholeFrames(const std::string& avi, size_t at, size_t length) {
  // A chunk is a four-byte id, a four-byte size and the data, padded to an even length: 5 bytes of
  // data take 8 + 5 + 1 = 14. The first chunk that runs past length ends the count.
  size_t frames = 0;
  while (at + 8 <= length) {
    const uint32_t size = LittleEndian(avi, at + 4);
    const size_t end = at + 8 + size;
    if (end > length) break;
    if (avi.compare(at, 4, "00dc") == 0) ++frames;
    at = end + (size & 1);
  }
  return frames;
}

// The AVI with the frame size in its main header and its video format set to width x height.
std::string DeclaringSize(std::string avi, uint32_t width, uint32_t height) {
  const size_t main = avi.find("avih");
  const size_t format = avi.find("strf");
  if (main == std::string::npos || format == std::string::npos) {
    throw std::runtime_error("no AVI headers in the test clip");
  }
  // A four-byte size follows each tag, so the data starts 8 bytes after the tag. Width and height
  // sit at 32 and 36 in the main header, and at 4 and 8 in the video format.
  PutLittleEndian(avi, main + 8 + 32, width);
  PutLittleEndian(avi, main + 8 + 36, height);
  PutLittleEndian(avi, format + 8 + 4, width);
  PutLittleEndian(avi, format + 8 + 8, height);
  return avi;
}

// The frames as PNG pictures in an AVI, the second half at twice the size; ffmpeg copies the
// pictures as they are, so the stream changes size where they do.
std::string ChangingSize(const std::vector<cv::Mat>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    cv::Mat picture = frames[i];
    // Of 5 frames, 0 to 2 keep their size and 3 and 4 are doubled, which matches the (5 + 1) / 2 =
    // 3 given in DamagedClips. The new size makes resize allocate fresh pixels for picture, so the
    // caller's frame stays unchanged.
    if (2 * i >= frames.size()) cv::resize(frames[i], picture, {}, 2, 2, cv::INTER_NEAREST);
    cv::imwrite("size-change-" + std::to_string(i) + ".png", picture);
  }
  const CommandResult mux =
      RunShell("ffmpeg -v error -framerate 25 -i size-change-%d.png -c:v copy size-change.avi");
  if (mux.status != 0) throw std::runtime_error("ffmpeg could not mux the pictures: " + mux.err);
  std::string avi = ReadBytes("size-change.avi");
  for (size_t i = 0; i < frames.size(); ++i) {
    std::filesystem::remove("size-change-" + std::to_string(i) + ".png");
  }
  std::filesystem::remove("size-change.avi");
  return avi;
}

}  // namespace

void WriteVideo(const std::string& path, const std::vector<cv::Mat>& frames) {
  const cv::Size size = frames.empty() ? cv::Size(32, 24) : frames.front().size();
  // FFV1 is lossless, so frames read back can be compared exactly. The file is finished when
  // writer goes out of scope.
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
    // Frame 0 stays the bare scene. In later frames the faint row raises blue by 28 + i: against
    // frame 0 that is 30 in frame 2 and 31 in frame 3, either side of a threshold of 30.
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

std::vector<DamagedClip> DamagedClips(const std::vector<cv::Mat>& frames) {
  WriteVideo("intact.avi", frames);
  const std::string clip = ReadBytes("intact.avi");
  std::filesystem::remove("intact.avi");
  // The frames are chunks of the movi list; the index follows it.
  const size_t movi = clip.find("movi");
  // Searched from the end, since the frame data before the index could happen to contain the same
  // four bytes.
  const size_t index = clip.rfind("idx1");
  if (movi == std::string::npos || index == std::string::npos) {
    throw std::runtime_error("no movi list or index in the test clip");
  }
  const size_t payload = movi + 4;
  const size_t lastFrame = clip.rfind("00dc", index);
  // Checks the assumed layout before cutting. A clip of a single frame is refused too, as its last
  // frame starts right at payload.
  if (lastFrame <= payload || WholeFrames(clip, payload, index) != frames.size()) {
    throw std::runtime_error("the test clip's frames are not where they are looked for");
  }

  std::string flipped = clip;
  cv::RNG rng(7);
  // The positions stay between payload and index, so the headers and the index keep their bytes;
  // the fixed seed repeats the same damage for the same clip.
  for (int i = 0; i < 40; ++i) flipped[rng.uniform(int(payload), int(index))] ^= 0x5A;

  // Counts the frames that survive the cut. A length at or before payload gives 0, because the
  // walk starts at payload and has no room for a chunk.
  const auto cut = [&](const char* name, size_t length) {
    return DamagedClip{name, clip.substr(0, length), WholeFrames(clip, payload, length)};
  };
  return {
      cut("cut in the header", payload / 2),
      cut("header only", payload),
      cut("cut in the middle", (payload + index) / 2),
      cut("cut in the last frame", (lastFrame + index) / 2),
      {"bytes flipped in the frames", flipped, 0},
      {"a header declaring a huge frame", DeclaringSize(clip, 16000, 16000), 0},
      {"frames that change size", ChangingSize(frames), (frames.size() + 1) / 2},
  };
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
      // A difference equal to the threshold still becomes background: at 30, a pixel off by 30 is
      // replaced and one off by 31 is kept.
      if (largest.at<uchar>(y, x) <= threshold) {
        output.at<cv::Vec3b>(y, x) = background.at<cv::Vec3b>(y, x);
      }
    }
  }
  return output;
}

void RecordingDisplay::ShowImage(const char* name, const IplImage* image) {
  // WaitKey has already advanced waits_, so an image shown after wait 0 is filed under iteration
  // 0. The clone keeps the pixels as shown, even if the caller reuses its buffer.
  showings.push_back({waits_ - 1, name, cv::cvarrToMat(image).clone()});
}

int RecordingDisplay::WaitKey(int) {
  if (onWait) onWait(waits_);
  // The number just given to onWait also picks the key, and only then moves on; -1 reports that no
  // key was pressed.
  const auto key = keys.find(waits_++);
  return key == keys.end() ? -1 : key->second;
}

// Keys and onWait are kept, and counting restarts at 0, so the same script applies to the next
// run.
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
    // Reversing the rows and marking the origin bottom-left still describes the same picture. The
    // result points into stored_ and header_, so it holds only until the next call.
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
  // Must outlive the capture, whose destructor still writes to it.
  RecordingSources& sources_;
  cv::Mat stored_;
  IplImage header_;
};

}  // namespace

// Counts the request and acts as a machine without a camera.
CapturePtr RecordingSources::OpenCamera(int) {
  ++camerasRequested;
  return nullptr;
}

CapturePtr RecordingSources::OpenFile(const std::string& path) {
  CapturePtr real = real_.OpenFile(path);
  // Only a capture that opened is wrapped, so a failed open leaves liveCaptures unchanged.
  if (!real) return nullptr;
  return std::make_unique<RecordingCapture>(std::move(real), *this);
}

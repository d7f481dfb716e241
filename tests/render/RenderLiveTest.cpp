// The real fondilux-render as a live source: paced reading, YUV4MPEG2 on standard output, and
// what happens when the program reading it is slow or goes away.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/Commands.h"
#include "support/TestImages.h"

namespace {

const std::string Render = FONDILUX_RENDER;
const cv::Size Size(320, 240);  // a frame is larger than a pipe's buffer, so a slow reader shows
constexpr int Frames = 30;
constexpr double Rate = 10;

// Frame i is grey at 10 + 6 i: with a black plate and threshold 0 every pixel keeps the frame,
// so what arrives says which frame it was.
void WriteNumberedClip() {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < Frames; ++i) frames.emplace_back(Size, CV_8UC3, cv::Scalar::all(10 + 6 * i));
  WriteClip("clip.mkv", frames, {Rate, {}, ""});
  cv::imwrite("black.png", cv::Mat(Size, CV_8UC3, cv::Scalar::all(0)));
}

// Reads a YUV4MPEG2 stream as a consumer would, pausing after each frame, and keeps which frames
// arrived.
struct StreamReader {
  std::string header;
  std::vector<int> frames;

  void Read(FILE* stream, std::chrono::milliseconds pause) {
    char line[256] = {};
    if (!std::fgets(line, sizeof line, stream)) return;
    header = line;
    std::vector<unsigned char> frame(Size.area() * 3 / 2);
    while (std::fgets(line, sizeof line, stream) && std::string(line) == "FRAME\n") {
      if (std::fread(frame.data(), 1, frame.size(), stream) != frame.size()) break;
      // Luma of grey 10 + 6 i in limited range, back to i.
      const double grey = (frame[0] - 16) * 255.0 / 219.0;
      frames.push_back(static_cast<int>(std::lround((grey - 10) / 6)));
      std::this_thread::sleep_for(pause);
    }
  }
};

CommandResult StreamTo(StreamReader& reader, const std::string& options,
                       std::chrono::milliseconds pause) {
  const std::string err = "render.err";
  FILE* stream = popen((Quoted(Render) + " clip.mkv -o - --plate black.png --threshold 0 --hard " +
                        options + " 2>" + err)
                           .c_str(),
                       "r");
  reader.Read(stream, pause);
  const int status = pclose(stream);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), "",
          RunShell("cat " + err).out};
}

class RenderLiveTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

// How closely a live stream keeps its source's pace is measured by bench/LiveDelay.cpp; these
// tests check only what no load on the machine can change.
TEST_F(RenderLiveTest, AFileStreamedToASlowReaderLosesNoFrame) {
  WriteNumberedClip();
  StreamReader reader;

  // Every frame is larger than the pipe, so the render waits for the reader at each one.
  const CommandResult run = StreamTo(reader, "", std::chrono::milliseconds(20));

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(reader.header.rfind("YUV4MPEG2 W320 H240 F10:1 ", 0), 0u) << reader.header;
  std::vector<int> every(Frames);
  std::iota(every.begin(), every.end(), 0);
  EXPECT_EQ(reader.frames, every);
}

TEST_F(RenderLiveTest, ALiveStreamDropsFramesASlowReaderCannotTakeAndSaysSo) {
  WriteNumberedClip();
  StreamReader reader;

  // Three frame intervals to take each frame: it cannot keep up, however fast the machine.
  const CommandResult run = StreamTo(reader, "--realtime", std::chrono::milliseconds(300));

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(reader.header.rfind("YUV4MPEG2 W320 H240 F10:1 ", 0), 0u) << reader.header;
  ASSERT_FALSE(reader.frames.empty());
  EXPECT_LT(reader.frames.size(), static_cast<size_t>(Frames));
  EXPECT_TRUE(std::is_sorted(reader.frames.begin(), reader.frames.end()));
  EXPECT_EQ(reader.frames.back(), Frames - 1) << "the last frame is never dropped";
  EXPECT_NE(run.err.find("descartados"), std::string::npos) << run.err;
}

TEST_F(RenderLiveTest, AClosedPipeOrCtrlCEndsCleanlyWithAMessage) {
  WriteNumberedClip();
  struct Case {
    std::string name;
    std::string command;
    int status;
    std::string message;
  };
  const std::string render = Quoted(Render) + " clip.mkv -o - --realtime --plate black.png";
  const Case cases[] = {
      {"the reader goes away", "set -o pipefail; " + render + " | head -c 200000 >/dev/null", 0,
       "cerrado"},
      {"Ctrl-C", render + " >/dev/null & sleep 1.5; kill -INT $!; wait $!", 130, "Interrumpido"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run = RunShell("bash -c " + Quoted(c.command));
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

TEST_F(RenderLiveTest, NoCameraSaysSoAndFails) {
  const CommandResult run = RunShell(Quoted(Render) + " --camera 9 -o - -q");

  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("/dev/video9"), std::string::npos) << run.err;
}

}  // namespace

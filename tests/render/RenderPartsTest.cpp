// One clip keyed in parts by the real fondilux-render and joined with --join: the whole is what
// one run writes, and parts that do not fit together are refused by name.

#include <filesystem>
#include <iterator>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "support/Commands.h"
#include "support/TestImages.h"

namespace fs = std::filesystem;

namespace {

const std::string Render = FONDILUX_RENDER;
const cv::Size Size(48, 32);
constexpr int FrameCount = 42;  // four parts of 10 and 11 frames, one of them uneven
constexpr int Parts = 4;

CommandResult RunRender(const std::string& arguments) {
  return RunShell(Checked(Render) + " " + arguments);
}

// A textured scene and a bar crossing it, a frame at a time.
std::vector<cv::Mat> Crossing(int count) {
  cv::Mat scene(Size, CV_8UC3);
  cv::RNG rng(29);
  rng.fill(scene, cv::RNG::UNIFORM, 40, 200);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    cv::Mat frame = scene.clone();
    frame(cv::Rect(i % (Size.width - 8), 0, 8, Size.height)).setTo(cv::Scalar(10 + 5 * i, 250, 5));
    frames.push_back(frame);
  }
  return frames;
}

// Each decoded frame's time and digest, as ffmpeg's framemd5 lists them.
std::string FrameDigests(const std::string& path) {
  const CommandResult run =
      RunShell("ffmpeg -v error -i " + Quoted(path) + " -map 0:v -f framemd5 - | grep -v '^#'");
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

std::string SoundDigest(const std::string& path) {
  return RunShell("ffmpeg -v error -i " + Quoted(path) + " -map 0:a -c copy -f md5 -").out;
}

size_t Entries() {
  return std::distance(fs::directory_iterator("."), fs::directory_iterator());
}

std::string PartName(const std::string& prefix, int index) {
  return prefix + std::to_string(index) + ".mkv";
}

// Keys the clip in parts with the arguments given, and joins them into joined.
CommandResult KeyInPartsAndJoin(const std::string& arguments, const std::string& prefix,
                                const std::string& joined, const std::string& clip = "clip.mkv") {
  std::string parts;
  for (int k = 1; k <= Parts; ++k) {
    const std::string part = PartName(prefix, k);
    const CommandResult run = RunRender(clip + " -o " + part + " --part " + std::to_string(k) +
                                        "/" + std::to_string(Parts) + " " + arguments);
    if (run.status != 0) return run;
    parts += " " + part;
  }
  return RunRender("--join" + parts + " -o " + joined + " -q");
}

class RenderPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClipOptions clip;
    clip.soundCodec = "flac";
    WriteClip("clip.mkv", Crossing(FrameCount), clip);
    const CommandResult plate = RunRender("clip.mkv --plate-only --save-plate plate.png -q");
    ASSERT_EQ(plate.status, 0) << plate.err;
  }

  ScratchFolder folder_;
};

TEST_F(RenderPartsTest, FourPartsJoinIntoWhatOneRunWrites) {
  // A camera's clip too: H.264, whose decoder holds frames back while the file is read ahead,
  // and AAC, which starts before the first frame.
  ClipOptions camera;
  camera.soundCodec = "aac";
  camera.video = "-c:v libx264 -pix_fmt yuv420p";
  WriteClip("camera.mp4", Crossing(FrameCount), camera);
  ASSERT_EQ(RunRender("camera.mp4 --plate-only --save-plate camera.png -q").status, 0);
  // A backdrop video shorter than the clip: each part starts it where one run has it, looped.
  const std::vector<cv::Mat> sea = Crossing(15);
  WriteClip("sea.mkv", std::vector<cv::Mat>(sea.rbegin(), sea.rend()));
  struct Case {
    std::string clip;
    std::string codec;
    bool exact;  // lossless or intra-only: the same decoded frames; else within the codec's loss
  };
  const Case cases[] = {{"clip.mkv", "--codec ffv1", true},
                        {"clip.mkv", "--codec mjpeg", true},
                        {"clip.mkv", "--codec libx264", false},
                        {"camera.mp4", "--codec ffv1", true},
                        {"clip.mkv", "--codec ffv1 --background-video sea.mkv", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip + " " + c.codec);
    const std::string plate = c.clip == "clip.mkv" ? "plate.png" : "camera.png";
    const std::string backdrop =
        c.codec.find("--background-video") == std::string::npos ? " --colour blue" : "";
    const std::string settings = "--plate " + plate + backdrop + " -q --overwrite " + c.codec;
    const CommandResult whole = RunRender(c.clip + " -o whole.mkv " + settings);
    ASSERT_EQ(whole.status, 0) << whole.err;

    const CommandResult joined = KeyInPartsAndJoin(settings, "part", "joined.mkv", c.clip);
    ASSERT_EQ(joined.status, 0) << joined.err;

    EXPECT_EQ(SoundDigest("joined.mkv"), SoundDigest(c.clip));

    EXPECT_EQ(DecodedFrames("joined.mkv"), FrameCount);
    // Every frame at the time one run gives it: continuous across the seams.
    EXPECT_EQ(FrameTimes("joined.mkv"), FrameTimes("whole.mkv"));
    if (c.exact) {
      EXPECT_EQ(FrameDigests("joined.mkv"), FrameDigests("whole.mkv"));
    } else {
      const std::vector<cv::Mat> expected = DecodeFrames("whole.mkv", Size);
      const std::vector<cv::Mat> frames = DecodeFrames("joined.mkv", Size);
      ASSERT_EQ(frames.size(), expected.size());
      for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_LT(cv::norm(frames[i], expected[i], cv::NORM_L1) / frames[i].total(), 3 * 3.0)
            << "frame " << i;
      }
    }
    fs::remove("joined.mkv");
  }
}

TEST_F(RenderPartsTest, RunsOfFramesJoinAsPartsDoAndOneBeyondTheClipIsRefused) {
  const std::string settings = " --plate plate.png --colour blue --codec ffv1 -q";
  ASSERT_EQ(RunRender("clip.mkv -o whole.mkv" + settings).status, 0);
  ASSERT_EQ(RunRender("clip.mkv -o a.mkv --frames 0-29" + settings).status, 0);
  ASSERT_EQ(RunRender("clip.mkv -o b.mkv --frames 30-41" + settings).status, 0);

  const CommandResult join = RunRender("--join a.mkv b.mkv -o joined.mkv -q");
  ASSERT_EQ(join.status, 0) << join.err;
  EXPECT_EQ(FrameDigests("joined.mkv"), FrameDigests("whole.mkv"));
  EXPECT_EQ(SoundDigest("joined.mkv"), SoundDigest("clip.mkv"));

  const CommandResult beyond = RunRender("clip.mkv -o c.mkv --frames 40-42" + settings);
  EXPECT_EQ(beyond.status, 1);
  EXPECT_NE(beyond.err.find("«clip.mkv» tiene 42 fotogramas, del 0 al 41"), std::string::npos)
      << beyond.err;
  EXPECT_FALSE(fs::exists("c.mkv"));
}

TEST_F(RenderPartsTest, JoinRefusesPartsThatDoNotFitNamingThePartAndWritesNothing) {
  const std::string settings = "--plate plate.png --colour blue -q";
  ASSERT_EQ(KeyInPartsAndJoin(settings, "p", "whole.mkv").status, 0);
  // The third part again with another plate, and with another threshold.
  const cv::Mat plate = cv::imread("plate.png");
  ASSERT_TRUE(cv::imwrite("other.png", plate + cv::Scalar(1, 1, 1)));
  for (const auto& [name, changed] :
       {std::pair<std::string, std::string>{"plate", "--plate other.png --colour blue"},
        {"threshold", settings + " --threshold 40"}}) {
    const CommandResult run = RunRender("clip.mkv -o " + name + "3.mkv --part 3/4 -q " + changed);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  struct Case {
    std::string proves;
    std::string parts;
    std::vector<std::string> named;
  };
  const Case cases[] = {
      {"a missing part", "p1.mkv p2.mkv p4.mkv", {"Falta una parte", "«p2.mkv»", "«p4.mkv»"}},
      {"a repeated part", "p1.mkv p2.mkv p2.mkv p3.mkv p4.mkv", {"«p2.mkv»", "repite"}},
      {"parts out of order", "p1.mkv p3.mkv p2.mkv p4.mkv", {"«p2.mkv»", "parte 2/4", "en orden"}},
      {"the last part missing", "p1.mkv p2.mkv p3.mkv", {"Falta el final", "«p3.mkv»"}},
      {"another plate", "p1.mkv p2.mkv plate3.mkv p4.mkv", {"«plate3.mkv»", "otra placa"}},
      {"other settings", "p1.mkv p2.mkv threshold3.mkv p4.mkv", {"«threshold3.mkv»", "ajustes"}},
      {"a file that is no part", "p1.mkv clip.mkv", {"«clip.mkv»", "no es una parte"}},
      {"a part that is not there", "p1.mkv p2.mkv p3.mkv p5.mkv", {"«p5.mkv»", "no existe"}},
  };
  const size_t before = Entries();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proves);
    const CommandResult run = RunRender("--join " + c.parts + " -o joined.mkv");

    EXPECT_EQ(run.status, 1) << run.err;
    for (const std::string& named : c.named) {
      EXPECT_NE(run.err.find(named), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists("joined.mkv"));
    EXPECT_EQ(Entries(), before) << "a temporary file left behind";
  }
}

}  // namespace

// fondilux.so in real frei0r hosts, ffmpeg's frei0r filter, MLT's melt and GStreamer's frei0r
// elements, keying a lossless clip exactly as fondilux-render keys it with the same plate and
// settings.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/Commands.h"
#include "support/TestImages.h"

namespace {

const std::string Render = FONDILUX_RENDER;
const std::string PluginFolder = FONDILUX_FREI0R_FOLDER;
constexpr int Frames = 12;
constexpr int Rate = 10;
constexpr int Threshold = 30;  // 0.117647 of 255 in the hosts' words

// One setting in the render's options and in each host's words for the plugin's parameters
// (plate, threshold, softness, noise-aware, despeckle, refine, output, colour).
struct Setting {
  const char* name;
  std::string render;
  std::string ffmpeg;     // after "frei0r=fondilux:plate.png"
  std::string melt;       // after "0=plate.png"
  std::string gstreamer;  // after "plate=plate.png"
  bool alpha;
};

const Setting Settings[] = {
    {"the hard key over a colour", "--hard --colour '#00ff00'", "|0.117647|0|n|0|0|1|0/1/0",
     " 1=0.117647 2=0 3=0 4=0 5=0 6=1 7=#00ff00",
     " threshold=0.117647 softness=0 noise-aware=false despeckle=0 refine=0 output=1 colour-r=0 "
     "colour-g=1 colour-b=0",
     false},
    {"the hard key as alpha", "--hard --transparent", "|0.117647|0|n|0|0|0",
     " 1=0.117647 2=0 3=0 4=0 5=0 6=0",
     " threshold=0.117647 softness=0 noise-aware=false despeckle=0 refine=0 output=0", true},
    {"the hard matte", "--hard --matte", "|0.117647|0|n|0|0|0.5",
     " 1=0.117647 2=0 3=0 4=0 5=0 6=0.5",
     " threshold=0.117647 softness=0 noise-aware=false despeckle=0 refine=0 output=0.5", false},
    {"the default clean-up as alpha, nothing set", "--transparent", "", "", "", true},
};

struct Host {
  const char* name;
  // ffmpeg 5.1 hands a plugin its frames with rows padded to 64 bytes as if they were packed, so
  // its clip is a width of whole 16-pixel runs; the others' is not.
  cv::Size size;
  std::string (*command)(const Setting& setting, cv::Size size);
};

std::string Ffmpeg(const Setting& setting, cv::Size) {
  return "FREI0R_PATH=" + Quoted(PluginFolder) + " ffmpeg -v error -y -i clip.mkv -vf " +
         Quoted("frei0r=fondilux:plate.png" + setting.ffmpeg) + " -c:v ffv1 -pix_fmt bgra host.mkv";
}

std::string Melt(const Setting& setting, cv::Size) {
  return "FREI0R_PATH=" + Quoted(PluginFolder) +
         " melt -quiet clip.mkv -filter frei0r.fondilux 0=plate.png" + setting.melt +
         " -consumer avformat:host.mkv vcodec=ffv1 pix_fmt=bgra mlt_image_format=rgba an=1";
}

// GStreamer's elements read and write raw frames here; ffmpeg turns them to and from the clips.
std::string Gstreamer(const Setting& setting, cv::Size size) {
  const std::string frame = " -s " + std::to_string(size.width) + "x" +
                            std::to_string(size.height) + " -r " + std::to_string(Rate);
  return "ffmpeg -v error -y -i clip.mkv -f rawvideo -pix_fmt rgba clip.rgba && FREI0R_PATH=" +
         Quoted(PluginFolder) +
         " gst-launch-1.0 -q filesrc location=clip.rgba ! rawvideoparse format=rgba width=" +
         std::to_string(size.width) + " height=" + std::to_string(size.height) +
         " framerate=" + std::to_string(Rate) + "/1 ! frei0r-filter-fondilux plate=plate.png" +
         setting.gstreamer +
         " ! filesink location=host.rgba && ffmpeg -v error -y -f rawvideo -pix_fmt rgba" + frame +
         " -i host.rgba -c:v ffv1 -pix_fmt bgra host.mkv";
}

const Host Hosts[] = {
    {"ffmpeg", {64, 48}, Ffmpeg}, {"melt", {50, 30}, Melt}, {"GStreamer", {50, 30}, Gstreamer}};

// A textured still scene crossed by a block of its own colours inverted, over 12 frames.
std::vector<cv::Mat> Crossing(const cv::Mat& scene) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < Frames; ++i) {
    cv::Mat frame = scene.clone();
    const cv::Rect block(3 * i, 4 + i, 14, 11);
    cv::bitwise_not(frame(block), frame(block));
    // Now and then a row changed by exactly the threshold, which stays background.
    if (i % 3 == 1) frame.row(2) += cv::Scalar(Threshold, 0, 0);
    frames.push_back(frame);
  }
  return frames;
}

class Frei0rHostTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

void ExpectKeysAsTheRender(const Host& host) {
  cv::RNG rng(5);
  const cv::Mat scene = RandomPicture(host.size, rng);
  ASSERT_TRUE(cv::imwrite("plate.png", scene));
  ClipOptions options;
  options.rate = Rate;
  WriteClip("clip.mkv", Crossing(scene), options);
  for (const Setting& setting : Settings) {
    SCOPED_TRACE(setting.name);
    const CommandResult rendered =
        RunShell(Quoted(Render) + " clip.mkv -o render.mkv --codec ffv1 --plate plate.png " +
                 setting.render + " --overwrite --quiet");
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    const CommandResult hosted = RunShell(host.command(setting, host.size));
    ASSERT_EQ(hosted.status, 0) << hosted.err;
    EXPECT_EQ(hosted.err.find("fondilux:"), std::string::npos) << hosted.err;

    const std::vector<cv::Mat> expected = DecodeFrames("render.mkv", host.size, setting.alpha);
    const std::vector<cv::Mat> got = DecodeFrames("host.mkv", host.size, setting.alpha);
    ASSERT_EQ(expected.size(), static_cast<size_t>(Frames));
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_FALSE(SameImage(got[5], DecodeFrames("clip.mkv", host.size, setting.alpha)[5]))
        << "the frame went through unkeyed";
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_TRUE(SameImage(got[i], expected[i])) << "frame " << i;
    }
  }
}

TEST_F(Frei0rHostTest, FfmpegsFrei0rFilterKeysAsTheRenderDoes) {
  ExpectKeysAsTheRender(Hosts[0]);
}

TEST_F(Frei0rHostTest, MeltKeysAsTheRenderDoes) {
  ExpectKeysAsTheRender(Hosts[1]);
}

TEST_F(Frei0rHostTest, GstreamersFrei0rElementKeysAsTheRenderDoes) {
  ExpectKeysAsTheRender(Hosts[2]);
}

// Where ffmpeg 5.1 pads the rows it hands over (a width that is not whole vectors of any size),
// the filter says what to do once and passes every frame through as it came.
TEST_F(Frei0rHostTest, FfmpegAtAWidthItPadsSaysWhatToDoAndPassesTheFramesThrough) {
  const cv::Size size(362, 48);
  cv::RNG rng(7);
  const cv::Mat scene = RandomPicture(size, rng);
  ASSERT_TRUE(cv::imwrite("plate.png", scene));
  WriteClip("clip.mkv", Crossing(scene));

  const CommandResult hosted = RunShell(Ffmpeg(Settings[0], size));

  ASSERT_EQ(hosted.status, 0) << hosted.err;
  EXPECT_NE(hosted.err.find("scale=368:-2"), std::string::npos) << hosted.err;
  EXPECT_EQ(hosted.err.find("fondilux:"), hosted.err.rfind("fondilux:")) << "said once";
  const std::vector<cv::Mat> given = DecodeFrames("clip.mkv", size);
  const std::vector<cv::Mat> got = DecodeFrames("host.mkv", size);
  ASSERT_EQ(got.size(), given.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameImage(got[i], given[i])) << "frame " << i;
}

// The render's automatic plate, saved with its noise map, keys the same clip in the filter with
// nothing else set exactly as the render keyed it: a patch that steps through three levels 40
// apart, two thirds of the time 40 off its median, is background in both only if the filter read
// the map beside the plate.
TEST_F(Frei0rHostTest, APlateSavedByTheRenderKeysWithItsNoiseMapAsTheRenderDid) {
  const Host& host = Hosts[0];
  cv::RNG rng(9);
  const cv::Mat scene = RandomPicture(host.size, rng, CV_8UC3);
  std::vector<cv::Mat> frames = Crossing(scene);
  for (size_t i = 0; i < frames.size(); ++i) {
    frames[i](cv::Rect(40, 30, 16, 12)) += cv::Scalar::all(40.0 * (i % 3));
  }
  ClipOptions options;
  options.rate = Rate;
  WriteClip("clip.mkv", frames, options);
  const CommandResult rendered =
      RunShell(Quoted(Render) +
               " clip.mkv -o render.mkv --codec ffv1 --transparent --save-plate plate.png "
               "--quiet");
  ASSERT_EQ(rendered.status, 0) << rendered.err;
  ASSERT_TRUE(std::filesystem::exists("plate-noise.png"));
  const CommandResult hosted = RunShell(host.command({"", "", "", "", "", true}, host.size));
  ASSERT_EQ(hosted.status, 0) << hosted.err;

  const std::vector<cv::Mat> expected = DecodeFrames("render.mkv", host.size, true);
  const std::vector<cv::Mat> got = DecodeFrames("host.mkv", host.size, true);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(SameImage(got[i], expected[i])) << "frame " << i;
  }
}

}  // namespace

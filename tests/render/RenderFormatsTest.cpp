// The render's whole road (decode, plate, key, encode, write) at the frame sizes, pixel formats
// and output forms real footage brings. scripts/test runs these under Valgrind's memcheck too:
// FFmpeg is not built for the sanitizers, and a converter writing past a frame is only seen there.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/Commands.h"
#include "support/TestImages.h"

namespace fs = std::filesystem;

namespace {

const std::string Render = FONDILUX_RENDER;
const cv::Scalar SceneColour(150, 110, 70);
// Far from the scene in every channel and in brightness, so that grey video keys it too.
const cv::Scalar SubjectColour(20, 230, 240);
constexpr int FrameCount = 5;
// The one frame that shows the subject, so that the median of the frames is the empty scene.
constexpr int SubjectFrame = 3;

CommandResult RunRender(const std::string& arguments) {
  return RunShell(Checked(Render) + " " + arguments);
}

cv::Rect SubjectBox(cv::Size size) {
  return {size.width / 4, size.height / 4, std::max(1, size.width / 2),
          std::max(1, size.height / 2)};
}

std::vector<cv::Mat> Frames(cv::Size size) {
  std::vector<cv::Mat> frames;
  for (int i = 0; i < FrameCount; ++i) {
    frames.emplace_back(size, CV_8UC3, SceneColour);
    if (i == SubjectFrame) frames.back()(SubjectBox(size)).setTo(SubjectColour);
  }
  return frames;
}

std::string SizeName(cv::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The first pixel of a grey matte (subject light) that is wrong, as "x,y", or empty. Pixels
// closer than margin to the subject's edges are left out: chroma subsampling and lossy codecs
// blur them.
std::string WrongMattePixel(const cv::Mat& matte, int frame, int margin) {
  const cv::Rect box = SubjectBox(matte.size());
  for (int y = 0; y < matte.rows; ++y) {
    for (int x = 0; x < matte.cols; ++x) {
      const bool inside = frame == SubjectFrame && box.contains({x, y});
      const int toEdge = std::min({std::abs(x - box.x), std::abs(x - (box.x + box.width)),
                                   std::abs(y - box.y), std::abs(y - (box.y + box.height))});
      if (frame == SubjectFrame && toEdge < margin) continue;
      if ((matte.at<uchar>(y, x) > 127) != inside) {
        return std::to_string(x) + "," + std::to_string(y);
      }
    }
  }
  return "";
}

// The key a matte or an alpha channel carries.
cv::Mat KeyOf(const cv::Mat& image) {
  cv::Mat key;
  cv::extractChannel(image, key, image.channels() == 4 ? 3 : 0);
  return key;
}

// Every frame of a matte written losslessly, checked against the subject's box.
void ExpectMatte(const std::string& path, cv::Size size, int margin, bool alpha = false) {
  const std::vector<cv::Mat> written = DecodeFrames(path, size, alpha);
  ASSERT_EQ(written.size(), size_t(FrameCount)) << path;
  for (int i = 0; i < FrameCount; ++i) {
    EXPECT_EQ(WrongMattePixel(KeyOf(written[i]), i, margin), "") << path << " frame " << i;
  }
}

class RenderFormatsTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

TEST_F(RenderFormatsTest, EveryFrameSizeKeysWholeAndRight) {
  std::vector<cv::Size> sizes;
  for (int width = 1; width <= 70; ++width) sizes.emplace_back(width, 1 + width % 7);
  for (const cv::Size size : {cv::Size(328, 240), cv::Size(344, 288), cv::Size(360, 240),
                              cv::Size(71, 33), cv::Size(17, 1), cv::Size(1916, 1080)}) {
    sizes.push_back(size);
  }
  std::string inputs;
  for (const cv::Size size : sizes) {
    WriteClip(SizeName(size) + ".mkv", Frames(size), {10, {}, "", "-c:v ffv1 -pix_fmt yuv420p"});
    inputs += " " + SizeName(size) + ".mkv";
  }

  // One process for the whole table: the checker's start-up is paid once.
  const CommandResult hard =
      RunRender(inputs + " --output-dir hard --hard --matte --codec ffv1 --quiet");
  const CommandResult cleaned =
      RunRender(inputs + " --output-dir cleaned --matte --codec ffv1 --quiet");

  EXPECT_EQ(hard.status, 0) << hard.err;
  EXPECT_EQ(cleaned.status, 0) << cleaned.err;
  for (const cv::Size size : sizes) {
    SCOPED_TRACE(SizeName(size));
    ExpectMatte("hard/" + SizeName(size) + "-keyed.mkv", size, 4);
    EXPECT_EQ(DecodedFrames("cleaned/" + SizeName(size) + "-keyed.mkv"), FrameCount);
  }
}

TEST_F(RenderFormatsTest, EveryPixelFormatKeysWholeAndRight) {
  struct Case {
    const char* name;
    const char* video;  // how ffmpeg stores the clip
    int margin;         // how far from the subject's edges the codec keeps the pixels exact
  };
  const Case cases[] = {
      {"yuv420p", "-c:v ffv1 -pix_fmt yuv420p", 4},
      {"yuvj420p", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p", 6},
      {"yuv422p", "-c:v ffv1 -pix_fmt yuv422p", 4},
      {"yuv444p", "-c:v ffv1 -pix_fmt yuv444p", 0},
      {"nv12", "-c:v rawvideo -pix_fmt nv12", 4},
      {"yuyv422", "-c:v rawvideo -pix_fmt yuyv422", 4},
      {"rgb24", "-c:v rawvideo -pix_fmt rgb24", 0},
      {"bgr0", "-c:v ffv1 -pix_fmt bgr0", 0},
      {"gray", "-c:v ffv1 -pix_fmt gray", 0},
      {"yuv420p10le", "-c:v ffv1 -pix_fmt yuv420p10le", 4},
  };
  const cv::Size sizes[] = {cv::Size(66, 38), cv::Size(37, 21)};
  auto name = [](const Case& c, cv::Size size) {
    return std::string(c.name) + "-" + SizeName(size);
  };
  std::string inputs;
  for (const cv::Size size : sizes) {
    for (const Case& c : cases) {
      WriteClip(name(c, size) + ".nut", Frames(size), {10, {}, "", c.video});
      inputs += " " + name(c, size) + ".nut";
    }
  }

  const CommandResult run =
      RunRender(inputs + " --output-dir keyed --hard --matte --codec ffv1 --quiet");

  EXPECT_EQ(run.status, 0) << run.err;
  for (const cv::Size size : sizes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(name(c, size));
      ExpectMatte("keyed/" + name(c, size) + "-keyed.mkv", size, c.margin);
    }
  }
}

TEST_F(RenderFormatsTest, EveryOutputFormWritesEveryFrame) {
  // An odd width, as many cameras and crops give.
  const cv::Size size(37, 21);
  WriteClip("clip.mkv", Frames(size), {10, {}, "", "-c:v ffv1 -pix_fmt yuv420p"});
  struct Case {
    const char* arguments;
    const char* written;  // the file to count the frames of
  };
  const Case cases[] = {
      // Into folders that are not there yet, as --output-dir makes them.
      {"-o new/folder/out.mkv", "new/folder/out.mkv"},
      {"-o out.mp4 --hard", "out.mp4"},
      {"-o out.avi", "out.avi"},
      {"--transparent -o out.mov", "out.mov"},
      {"--transparent -o out.webm", "out.webm"},
      {"--transparent -o alpha.mkv", "alpha.mkv"},
      {"--matte -o matte.mkv", "matte.mkv"},
      {"-o out.y4m", "out.y4m"},
      {"-o - > piped.y4m", "piped.y4m"},
      {"-o sequence-%03d.png", "sequence-%03d.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const CommandResult run = RunRender("clip.mkv --quiet " + std::string(c.arguments));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(DecodedFrames(c.written), FrameCount);
  }
  EXPECT_TRUE(fs::exists("sequence-000.png"));
}

TEST_F(RenderFormatsTest, LosslessOutputsCarryTheExactKey) {
  const cv::Size size(37, 21);
  WriteClip("clip.mkv", Frames(size));

  const CommandResult alpha = RunRender("clip.mkv --transparent -o alpha.mkv --hard --quiet");
  const CommandResult pictures =
      RunRender("clip.mkv --colour '#ffffff' -o picture-%03d.png --hard --quiet");

  ASSERT_EQ(alpha.status, 0) << alpha.err;
  ExpectMatte("alpha.mkv", size, 0, true);
  ASSERT_EQ(pictures.status, 0) << pictures.err;
  cv::Mat expected(size, CV_8UC3, cv::Scalar::all(255));
  expected(SubjectBox(size)).setTo(SubjectColour);
  EXPECT_TRUE(
      SameImage(cv::imread("picture-00" + std::to_string(SubjectFrame) + ".png"), expected));
}

// The pixels of plane at least margin away from box's edges, inside it or outside it: the only
// ones a hard key settles exactly, since chroma blurs the subject's edges in the BGR it reads.
cv::Mat AwayFromEdges(const cv::Mat& plane, const cv::Rect& box, int margin, bool inside) {
  cv::Mat mask(plane.size(), CV_8UC1, cv::Scalar(inside ? 0 : 255));
  const cv::Rect grown(box.x - margin, box.y - margin, box.width + 2 * margin,
                       box.height + 2 * margin);
  const cv::Rect shrunk(box.x + margin, box.y + margin, box.width - 2 * margin,
                        box.height - 2 * margin);
  if (inside) {
    mask(shrunk).setTo(255);
  } else {
    mask(grown & cv::Rect(cv::Point(), plane.size())).setTo(0);
  }
  cv::Mat away(plane.size(), CV_8UC1, cv::Scalar(0));
  plane.copyTo(away, mask);
  return away;
}

TEST_F(RenderFormatsTest, ASharedYuvFormatKeepsTheSourcesOwnPixels) {
  const cv::Size size(37, 21);
  WriteClip("clip.mkv", Frames(size), {10, {}, "", "-c:v ffv1 -pix_fmt yuv420p"});

  const CommandResult run = RunRender("clip.mkv --hard --colour '#d05020' -o out.y4m --quiet");

  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<YuvImage> source = DecodePlanes("clip.mkv", size);
  const std::vector<YuvImage> written = DecodePlanes("out.y4m", size);
  ASSERT_EQ(source.size(), size_t(FrameCount));
  ASSERT_EQ(written.size(), size_t(FrameCount));
  // Frame 0 shows only the scene: all backdrop.
  const YuvImage& backdrop = written[0];
  const YuvImage& keyed = written[SubjectFrame];
  const cv::Rect box = SubjectBox(size);
  const cv::Rect chromaBox(box.x / 2, box.y / 2, box.width / 2, box.height / 2);
  struct Plane {
    const char* name;
    const cv::Mat& keyed;
    const cv::Mat& source;
    const cv::Mat& backdrop;
    cv::Rect box;
  };
  const Plane planes[] = {
      {"Y", keyed.y, source[SubjectFrame].y, backdrop.y, box},
      {"U", keyed.u, source[SubjectFrame].u, backdrop.u, chromaBox},
      {"V", keyed.v, source[SubjectFrame].v, backdrop.v, chromaBox},
  };
  for (const Plane& plane : planes) {
    SCOPED_TRACE(plane.name);
    EXPECT_TRUE(SameImage(AwayFromEdges(plane.keyed, plane.box, 2, true),
                          AwayFromEdges(plane.source, plane.box, 2, true)));
    EXPECT_TRUE(SameImage(AwayFromEdges(plane.keyed, plane.box, 2, false),
                          AwayFromEdges(plane.backdrop, plane.box, 2, false)));
  }
  // The backdrop's planes mean the colour asked for.
  const cv::Vec3b shown = DecodeFrames("out.y4m", size)[0].at<cv::Vec3b>(0, 0);
  EXPECT_LE(cv::norm(cv::Vec3d(shown) - cv::Vec3d(32, 80, 208), cv::NORM_INF), 2);
}

TEST_F(RenderFormatsTest, FullRangeOutputsKeepTheirColours) {
  // Motion JPEG is full-range YUV: the keyed frame goes into it from the source's own planes, or
  // from BGR when the source is RGB.
  const cv::Size size(38, 22);
  const char* sources[] = {"-c:v mjpeg -q:v 2 -pix_fmt yuvj420p", "-c:v ffv1 -pix_fmt bgr0"};
  for (const char* video : sources) {
    SCOPED_TRACE(video);
    WriteClip("clip.nut", Frames(size), {10, {}, "", video});

    const CommandResult run =
        RunRender("clip.nut --hard --colour '#d05020' -o out.avi --overwrite --quiet");

    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<cv::Mat> written = DecodeFrames("out.avi", size);
    ASSERT_EQ(written.size(), size_t(FrameCount));
    const cv::Vec3d backdrop = written[0].at<cv::Vec3b>(0, 0);
    const cv::Point centre(size.width / 2, size.height / 2);
    const cv::Vec3d subject = written[SubjectFrame].at<cv::Vec3b>(centre);
    // Limited-range numbers read as full range would be some 13 levels off.
    EXPECT_LE(cv::norm(backdrop - cv::Vec3d(32, 80, 208), cv::NORM_INF), 5);
    EXPECT_LE(cv::norm(subject - cv::Vec3d(20, 230, 240), cv::NORM_INF), 5);
  }
}

TEST_F(RenderFormatsTest, TurnedVideoComesOutUpright) {
  const cv::Size stored(38, 22);
  WriteClip("clip.mp4", Frames(stored),
            {10, {}, "", "-c:v libx264 -qp 0 -pix_fmt yuv444p -metadata:s:v rotate=90"});

  const CommandResult run = RunRender("clip.mp4 -o out.mkv --hard --matte --codec ffv1 --quiet");

  ASSERT_EQ(run.status, 0) << run.err;
  // ffmpeg shows it upright too: its frames are the oracle.
  const cv::Size upright(22, 38);
  const std::vector<cv::Mat> shown = DecodeFrames("clip.mp4", upright);
  const std::vector<cv::Mat> written = DecodeFrames("out.mkv", upright);
  ASSERT_EQ(shown.size(), size_t(FrameCount));
  ASSERT_EQ(written.size(), size_t(FrameCount));
  cv::Mat green;
  cv::extractChannel(shown[SubjectFrame], green, 1);
  EXPECT_TRUE(SameImage(KeyOf(written[SubjectFrame]) > 127, green > 170));
}

}  // namespace

/*
 * Drives RunVideo over short clips with a fake host, recording sources and a recording display,
 * then checks what was shown, in which iteration, and what stayed open. Keys are scheduled by
 * iteration and changes by the host's pump, both counted from 0. Within an iteration the key is
 * acted on first, then the pump runs, then the frame is keyed, so both affect the frame of their
 * own iteration. Background and StopRequested are globals, set before a run where a test depends
 * on them.
 */
#include "keying/VideoRun.h"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "app/Startup.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

const char* const NoCamera = "No se puede encontrar ninguna cámara.";
const char* const BadFile = "El archivo no se encuentra o no es un AVI válido.";
// Expected when the file opens as a video but yields no first frame; files refused earlier get
// BadFile.
const char* const NoFrame = "El capturador de vídeo no se ha creado correctamente.";

// Gives each test a random background, so that a background pixel in the output is unlikely to be
// mistaken for one of the frame.
class VideoRun : public testing::Test {
 protected:
  void SetUp() override {
    cv::Mat picture(15, 20, CV_8UC3);
    cv::randu(picture, 0, 256);
    // The header borrows the local picture's pixels, which are gone after SetUp; Background
    // therefore keeps a clone.
    IplImage header = cvIplImage(picture);
    Background.reset(cvCloneImage(&header));
  }

  // Writes the frames as the host's chosen file and runs over them.
  void Run(const std::vector<cv::Mat>& frames) {
    // Tests compare the images shown with these frames, so the clip has to give back the same
    // pixels that went in.
    WriteVideo("clip.avi", frames);
    host.file = "clip.avi";
    RunVideo(host, sources, display);
  }

  ScratchFolder folder;
  FakeHost host;
  RecordingSources sources;
  RecordingDisplay display;
};

TEST_F(VideoRun, OutputFollowsTheRuleAsSamplesAndThresholdChange) {
  const std::vector<cv::Mat> frames = SceneFrames(6);
  display.keys = {{2, 'a'}, {4, 'a'}};
  host.onPump = [this](int pump) {
    if (pump == 3) host.threshold = 10;
    if (pump == 5) host.threshold = 60;
  };
  // One threshold per frame. Pump 3 sets 10 and frame 3 is already keyed with it, so the threshold
  // must be read after the pump and anew in each iteration.
  const int thresholds[] = {30, 30, 30, 10, 10, 60};

  Run(frames);

  const cv::Mat background = AsMat(Background.get());
  const std::vector<cv::Mat> input = display.Shown("Entrada");
  const std::vector<cv::Mat> difference = display.Shown("Diferencia");
  const std::vector<cv::Mat> output = display.Shown("Salida");
  ASSERT_EQ(output.size(), frames.size());
  ASSERT_EQ(display.IterationsShowing("Modelo"), (std::vector<int>{2, 4}));
  const std::vector<cv::Mat> models = display.Shown("Modelo");
  // The first sample replaces the starting model, frame 0, instead of being averaged with it.
  EXPECT_TRUE(SameImage(models[0], frames[2]));
  EXPECT_FALSE(SameImage(models[1], frames[4])) << "the second sample must be averaged in";

  cv::Mat model = frames[0];
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    // The model changes in the iteration of the key itself: frame 2 is already compared with the
    // model sampled from it.
    if (i == 2) model = models[0];
    if (i == 4) model = models[1];
    EXPECT_TRUE(SameImage(input[i], frames[i]));
    EXPECT_TRUE(SameImage(difference[i], LargestDifference(frames[i], model)));
    EXPECT_TRUE(SameImage(output[i], ExpectedOutput(frames[i], model, background, thresholds[i])));
  }
  EXPECT_TRUE(SameImage(output[0], background)) << "the first frame is the model";
}

TEST_F(VideoRun, KeysActAlikeInEitherCase) {
  struct KeyCase {
    const char* name;
    int code;
    bool samples;
    bool setsProperty;
    bool ends;
  };
  // Bits above the low byte must not matter: 0x100000 | 'a' is 0x100061 and acts as 0x61, 'a'. The
  // value -1 stands for no key and must trigger nothing.
  const KeyCase cases[] = {
      {"a", 'a', true, false, false},
      {"A", 'A', true, false, false},
      {"a with high bits", 0x100000 | 'a', true, false, false},
      {"d", 'd', false, true, false},
      {"D", 'D', false, true, false},
      {"q", 'q', false, false, true},
      {"Q", 'Q', false, false, true},
      {"Esc", 27, false, false, true},
      {"Q with high bits", 0x10000 | 'Q', false, false, true},
      {"another key", 'x', false, false, false},
      {"no key", -1, false, false, false},
  };
  WriteVideo("clip.avi", SceneFrames(3));
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder; a picture left by an earlier sampling case would make the check
    // for the file pass or fail wrongly.
    std::filesystem::remove("pic2.png");
    // These hide the fixture's members of the same names, so each case starts with empty
    // recordings.
    RecordingDisplay display;
    RecordingSources sources;
    display.keys = {{0, c.code}};
    host.file = "clip.avi";

    RunVideo(host, sources, display);

    EXPECT_EQ(display.Shown("Modelo").size(), c.samples ? 1u : 0u);
    EXPECT_EQ(std::filesystem::exists("pic2.png"), c.samples);
    EXPECT_EQ(sources.properties, (c.setsProperty ? std::vector<std::pair<int, double>>{{16, 0.0}}
                                                  : std::vector<std::pair<int, double>>{}));
    // A quitting key still lets its iteration finish, hence one output and not none; otherwise all
    // three frames are shown.
    EXPECT_EQ(display.Shown("Salida").size(), c.ends ? 1u : 3u);
  }
}

TEST_F(VideoRun, EverySampleRewritesThePictureOfTheFrameBeforeKeying) {
  const std::vector<cv::Mat> frames = SceneFrames(4);
  display.keys = {{1, 'a'}, {3, 'a'}};
  cv::Mat afterFirstSample;
  host.onPump = [&](int pump) {
    // Read between the two samples, because the one in iteration 3 overwrites the file.
    if (pump == 2) afterFirstSample = cv::imread("pic2.png");
  };

  Run(frames);

  EXPECT_EQ(display.IterationsShowing("Modelo"), (std::vector<int>{1, 3}));
  EXPECT_TRUE(SameImage(afterFirstSample, frames[1]));
  EXPECT_TRUE(SameImage(cv::imread("pic2.png"), frames[3]));
}

TEST_F(VideoRun, BottomUpFramesAreShownUpright) {
  const std::vector<cv::Mat> frames = SceneFrames(3);
  sources.bottomUp = true;

  Run(frames);

  const cv::Mat background = AsMat(Background.get());
  const std::vector<cv::Mat> input = display.Shown("Entrada");
  const std::vector<cv::Mat> output = display.Shown("Salida");
  ASSERT_EQ(input.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameImage(input[i], frames[i])) << "frame " << i;
    // No key samples here, so frame 0 stays the model, and 30 is the threshold the fake host
    // starts with. Frame and model must both be upright for this to match.
    EXPECT_TRUE(SameImage(output[i], ExpectedOutput(frames[i], frames[0], background, 30)))
        << "frame " << i;
  }
}

TEST_F(VideoRun, EndsAtTheEndOfTheVideoOrAfterTheIterationThatRequestedAStop) {
  struct EndCase {
    const char* name;
    // A stop set during pump n still lets iteration n finish, so n + 1 iterations are expected: a
    // stop at pump 1 gives 2.
    int stopAtPump;  // -1: never
    size_t iterations;
  };
  WriteVideo("clip.avi", SceneFrames(4));
  for (const EndCase& c : {EndCase{"end of the video", -1, 4}, EndCase{"stop button", 1, 2},
                           EndCase{"stop on the last frame", 3, 4}}) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    RecordingDisplay display;
    host.file = "clip.avi";
    host.onPump = [&](int pump) {
      if (pump == c.stopAtPump) StopRequested = true;
    };
    StopRequested = true;  // left over from a stop pressed with no run: cleared at the start

    RunVideo(host, sources, display);

    EXPECT_EQ(display.Shown("Salida").size(), c.iterations);
    // Three, because without a sample the model window is not shown.
    EXPECT_EQ(display.created.size(), 3 * c.iterations) << "a window is created for each showing";
    for (const auto& [window, flags] : display.created) EXPECT_EQ(flags, 0) << window;
    EXPECT_EQ(sources.liveCaptures, 0);
    EXPECT_TRUE(host.messages.empty());
  }
}

TEST_F(VideoRun, FailuresToStartShowTheirMessageAndLeaveNothingOpen) {
  std::ofstream("notes.avi") << "not a video at all";
  std::ofstream("empty.avi");
  WriteVideo("frameless.avi", {});
  ASSERT_EQ(mkfifo("pipe.avi", 0600), 0);  // opened, it would wait for a writer
  // Reading this device never reaches an end, so the run has to refuse it rather than search it
  // for a video.
  std::filesystem::create_symlink("/dev/zero", "zero.avi");
  struct FailureCase {
    const char* name;
    bool camera;
    // No value means the dialog was cancelled, which shows no message; an empty string is a chosen
    // path and gets BadFile.
    std::optional<std::string> file;
    std::vector<std::string> messages;
  };
  const FailureCase cases[] = {
      {"no camera", true, std::nullopt, {NoCamera}},
      {"missing file", false, "missing.avi", {BadFile}},
      {"text file", false, "notes.avi", {BadFile}},
      {"empty file", false, "empty.avi", {BadFile}},
      {"empty path", false, "", {BadFile}},
      {"folder", false, ".", {BadFile}},
      {"named pipe", false, "pipe.avi", {BadFile}},
      {"link to a device", false, "zero.avi", {BadFile}},
      {"video without frames", false, "frameless.avi", {NoFrame}},
      {"dialog cancelled", false, std::nullopt, {}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    RecordingSources sources;
    RecordingDisplay display;
    host.cameraSelected = c.camera;
    host.file = c.file;
    // Set beforehand so that the check below proves the flag is cleared even when no run gets
    // going.
    StopRequested = true;

    RunVideo(host, sources, display);

    EXPECT_EQ(host.messages, c.messages);
    // The file is asked for only when the camera is not selected, and then once; a failed camera
    // must not fall back to the dialog.
    EXPECT_EQ(host.fileRequests, c.camera ? 0 : 1);
    EXPECT_EQ(sources.camerasRequested, c.camera ? 1 : 0);
    EXPECT_TRUE(display.created.empty());
    EXPECT_TRUE(display.showings.empty());
    EXPECT_EQ(host.pumps, 0);
    EXPECT_EQ(sources.liveCaptures, 0);
    EXPECT_FALSE(StopRequested);
  }
}

TEST_F(VideoRun, AnErrorDuringTheLoopReachesTheCallerWithEverythingReleased) {
  host.onPump = [](int pump) {
    // Pump 1 belongs to the second iteration, when the capture is open and a frame has already
    // been through the loop.
    if (pump == 1) throw std::runtime_error("window failed");
  };

  EXPECT_THROW(Run(SceneFrames(3)), std::runtime_error);
  // The exception passes through RunVideo, so the capture has to be released while the stack
  // unwinds.
  EXPECT_EQ(sources.liveCaptures, 0);
}

}  // namespace

// Damaged and odd files chosen as the video, through the whole run on OpenCV's file source: each
// run ends in one of the fixed messages with nothing shown, or as a run over the frames that
// decode; never a crash or a hang (the test's timeout catches a hang).

#include <fstream>

#include <gtest/gtest.h>

#include "app/Startup.h"
#include "keying/VideoRun.h"
#include "support/Commands.h"
#include "support/OrdinaryUser.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

// Messages are compared as whole strings, so a change to the program's wording has to be repeated
// here.
const char* const BadFile = "El archivo no se encuentra o no es un AVI válido.";
const char* const NoFrame = "El capturador de vídeo no se ha creado correctamente.";

void WriteFile(const std::string& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // run opens it. Opening also truncates, so each case replaces the one before.
  std::ofstream(path, std::ios::binary) << bytes;
}

class DamagedInput : public testing::Test {
 protected:
  // Background lives outside the fixture, so it is set anew before each test. Its 20 x 15 matches
  // none of the sizes in the odd-size test, where the output must still have the frame's size.
  void SetUp() override { Background = MakeImage(20, 15, cv::Scalar(0, 128, 255)); }

  struct Outcome {
    std::vector<std::string> messages;
    std::vector<cv::Mat> input;
    std::vector<cv::Mat> output;
    // Captures still open once the run has returned; anything but zero is a leak.
    int liveCaptures;
  };

  // Builds new fakes on each call, so messages, pictures and capture counts never carry over
  // between cases.
  Outcome Run(const std::string& path) {
    FakeHost host;
    RecordingSources sources;
    RecordingDisplay display;
    host.file = path;
    RunVideo(host, sources, display);
    return {host.messages, display.Shown("Entrada"), display.Shown("Salida"), sources.liveCaptures};
  }

  ScratchFolder folder;
};

TEST_F(DamagedInput, ADamagedOrOddVideoEndsInAMessageOrARunOverWhatDecodes) {
  const std::vector<cv::Mat> frames = SceneFrames(4);
  for (const DamagedClip& c : DamagedClips(frames)) {
    SCOPED_TRACE(c.name);
    WriteFile("damaged.avi", c.bytes);

    const Outcome outcome = Run("damaged.avi");

    // Checked before the outcomes part ways, because captures must be closed after a refusal as
    // well as after a full run.
    EXPECT_EQ(outcome.liveCaptures, 0);
    if (!outcome.messages.empty()) {
      EXPECT_TRUE(outcome.messages == std::vector<std::string>{BadFile} ||
                  outcome.messages == std::vector<std::string>{NoFrame})
          << outcome.messages.front();
      EXPECT_TRUE(outcome.input.empty());
      EXPECT_EQ(c.intactFrames, 0u) << "frames before the damage must play";
      continue;
    }
    // Damage may cost frames after the intact ones but must not add any: with 2 of 4 intact, 2 to
    // 4 shown frames pass.
    ASSERT_GE(outcome.input.size(), c.intactFrames);
    EXPECT_LE(outcome.input.size(), frames.size());
    EXPECT_EQ(outcome.output.size(), outcome.input.size());
    for (size_t i = 0; i < outcome.input.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_EQ(outcome.input[i].size(), frames[0].size());
      // Past the intact frames the decoder may produce altered pixels, so only the size is held to
      // there.
      if (i < c.intactFrames) {
        EXPECT_TRUE(SameImage(outcome.input[i], frames[i]));
      }
    }
  }
}

TEST_F(DamagedInput, OddSizesAndNamesPlayEveryFrame) {
  struct Case {
    const char* name;
    std::string path;
    cv::Size size;
  };
  const Case cases[] = {
      {"1 x 1", "one.avi", {1, 1}},
      {"641 x 481", "odd.avi", {641, 481}},
      {"spaces", "mi clip de prueba.avi", {32, 24}},
      {"accents", "vídeo_año_Ñandú.avi", {32, 24}},
      {"leading dash", "-clip.avi", {32, 24}},
      {"in a folder with spaces", "mis vídeos/clip.avi", {32, 24}},
  };
  // Renaming does not create folders, so the target of the last case must exist beforehand.
  std::filesystem::create_directory("mis vídeos");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::Mat> frames;
    // The four 32 x 24 cases share the seed 768 and so the same pictures, leaving the name as
    // their only difference.
    cv::RNG rng(c.size.area());
    for (int i = 0; i < 3; ++i) {
      frames.emplace_back(c.size, CV_8UC3);
      // The upper bound is exclusive, so values run from 0 to 255.
      rng.fill(frames.back(), cv::RNG::UNIFORM, 0, 256);
    }
    // Made by ffmpeg under a plain name: OpenCV's writer drops an odd size's last column and row,
    // and ffmpeg reads a leading dash as an option.
    WriteClip("made.avi", frames);
    std::filesystem::rename("made.avi", c.path);

    const Outcome outcome = Run(c.path);

    EXPECT_TRUE(outcome.messages.empty());
    // Fatal, since the loop below indexes both lists by the number of source frames.
    ASSERT_EQ(outcome.input.size(), frames.size());
    ASSERT_EQ(outcome.output.size(), frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_TRUE(SameImage(outcome.input[i], frames[i])) << "frame " << i;
      // Only the size is compared, as the output is the keyed picture and not a copy of the input.
      EXPECT_EQ(outcome.output[i].size(), c.size) << "frame " << i;
    }
  }
}

TEST_F(DamagedInput, AnUnreadableVideoShowsTheMessage) {
  // Permission bits do not stop root from reading, so under root the clip would play and the test
  // would fail.
  AsAnOrdinaryUser(folder.path(), [this] {
    WriteVideo("clip.avi", SceneFrames(2));
    std::filesystem::permissions("clip.avi", std::filesystem::perms::none);

    const Outcome outcome = Run("clip.avi");

    // The file exists but cannot be opened, and must give the same message as a missing or invalid
    // one.
    EXPECT_EQ(outcome.messages, std::vector<std::string>{BadFile});
    EXPECT_TRUE(outcome.input.empty());
    EXPECT_EQ(outcome.liveCaptures, 0);
  });
}

}  // namespace

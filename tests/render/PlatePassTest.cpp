#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "matte/KeySettings.h"
#include "matte/Plate.h"
#include "render/PlatePass.h"
#include "render/Settings.h"
#include "render/media/InputFile.h"
#include "support/Commands.h"
#include "support/TestImages.h"

namespace fs = std::filesystem;

namespace {

const cv::Size Size(48, 32);
const cv::Rect Screen(0, 0, 16, 16);    // never still: two pictures, two frames each in turn
const cv::Rect Walker(30, 14, 12, 12);  // someone who passes by, frames 40 to 49
const cv::Scalar Pictures[] = {{200, 40, 40}, {40, 200, 40}};

// A textured still scene with the screen, and the walker when asked.
std::vector<cv::Mat> Clip(bool screen, bool walker) {
  cv::Mat scene(Size, CV_8UC3);
  cv::RNG rng(3);
  rng.fill(scene, cv::RNG::UNIFORM, 60, 160);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < 90; ++i) {
    cv::Mat frame = scene.clone();
    if (screen) frame(Screen).setTo(Pictures[i / 2 % 2]);
    if (walker && i >= 40 && i < 50) frame(Walker).setTo(cv::Scalar(250, 250, 250));
    frames.push_back(frame);
  }
  return frames;
}

CommandResult Render(const std::string& arguments) {
  return RunShell(Checked(FONDILUX_RENDER) + " " + arguments);
}

TEST(PlateLooks, AScreenThatNeverStopsKeysAsTheSceneFromTheClipAndFromTheSavedPlate) {
  ScratchFolder folder;
  WriteClip("clip.mkv", Clip(true, true));
  ASSERT_EQ(Render("clip.mkv --plate-only --save-plate plate.png -q").status, 0);
  ASSERT_TRUE(fs::exists("plate-looks.png"));
  for (const std::string plate : {"", "--plate plate.png "}) {
    SCOPED_TRACE(plate.empty() ? "the automatic plate" : "the saved plate");
    const CommandResult keyed = Render("clip.mkv " + plate + "--matte -o matte.mkv --overwrite -q");
    ASSERT_EQ(keyed.status, 0) << keyed.err;
    const std::vector<cv::Mat> mattes = DecodeFrames("matte.mkv", Size);
    ASSERT_EQ(mattes.size(), 90u);
    for (size_t i = 0; i < mattes.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      EXPECT_EQ(cv::countNonZero(cv::Mat(mattes[i](Screen)).reshape(1)), 0);
      const cv::Vec3b walker = mattes[i].at<cv::Vec3b>(Walker.y + 6, Walker.x + 6);
      EXPECT_EQ(walker[0] >= 128, i >= 40 && i < 50);
    }
  }
  // The window program's rule knows one look: the screen's other pictures are the subject.
  ASSERT_EQ(Render("clip.mkv --plate plate.png --hard --matte -o hard.mkv -q").status, 0);
  const std::vector<cv::Mat> hard = DecodeFrames("hard.mkv", Size);
  ASSERT_EQ(hard.size(), 90u);
  int keptOnScreen = 0;
  for (const cv::Mat& matte : hard)
    keptOnScreen += cv::countNonZero(cv::Mat(matte(Screen)).reshape(1));
  EXPECT_GT(keptOnScreen, 0);
}

TEST(PlateLooks, ASceneOfOneLookSavesNoneAndTakesAwayAnEarlierPlatesLooks) {
  ScratchFolder folder;
  WriteClip("screen.mkv", Clip(true, false));
  WriteClip("still.mkv", Clip(false, false));
  ASSERT_EQ(Render("screen.mkv --plate-only --save-plate plate.png -q").status, 0);
  ASSERT_TRUE(fs::exists("plate-looks.png"));
  ASSERT_EQ(Render("still.mkv --plate-only --save-plate plate.png --overwrite -q").status, 0);
  EXPECT_TRUE(fs::exists("plate.png"));
  EXPECT_FALSE(fs::exists("plate-looks.png"));
  // Looks that are not a picture of them are refused with what to do, not ignored.
  cv::imwrite("plate-looks.png", cv::Mat(3, 3, CV_8UC3, cv::Scalar(1)));
  const CommandResult refused = Render("still.mkv --plate plate.png --matte -o m.mkv -q");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.err.find("plate-looks.png"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists("m.mkv"));
}

// Keyed later with the plate, a noise map an earlier plate left would raise thresholds that this
// one never measured.
TEST(PlateNoise, APlateSavedWithoutNoiseTakesAwayAnEarlierPlatesNoiseMap) {
  ScratchFolder folder;
  WriteClip("still.mkv", Clip(false, false));
  ASSERT_EQ(Render("still.mkv --plate-only --save-plate plate.png -q").status, 0);
  ASSERT_TRUE(fs::exists("plate-noise.png"));
  ASSERT_EQ(Render("still.mkv --plate-only --save-plate plate.png --no-noise-aware --overwrite -q")
                .status,
            0);
  EXPECT_TRUE(fs::exists("plate.png"));
  EXPECT_FALSE(fs::exists("plate-noise.png"));
}

// The looks cost a pass over every sample: they are learnt for a key that uses them, and for a
// plate saved for one.
TEST(PlateLooks, AreLearntByTheClipsAndALiveSourcesPlateButNotForTheHardKeyUnlessSaved) {
  ScratchFolder folder;
  WriteClip("clip.mkv", Clip(true, true));
  struct Case {
    std::string name;
    bool live, hard, saved;
    bool learnt;
  };
  const Case cases[] = {
      {"the automatic plate", false, false, false, true},
      {"the automatic plate, --hard", false, true, false, false},
      {"the automatic plate, --hard --save-plate", false, true, true, true},
      {"a live source's first seconds", true, false, false, true},
      {"a live source's first seconds, --hard", true, true, false, false},
      {"a live source's first seconds, --hard --save-plate", true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    if (c.hard) settings.key = KeySettings::Hard();
    if (c.saved) settings.savePlate = "plate.png";
    InputFile source("clip.mkv");
    const JobPlate plate = c.live ? BuildLivePlate(settings, source, Work())
                                  : BuildPlate(settings, "clip.mkv", 90, Work());
    if (!c.learnt) {
      EXPECT_TRUE(plate.look.empty());
      continue;
    }
    ASSERT_EQ(plate.look.size(), static_cast<size_t>(MostLooks - 1));
    // The screen's other picture, and nothing where the walker passed or the scene stood still.
    const cv::Mat several = SeveralLooks(plate.image, plate.look);
    EXPECT_EQ(cv::countNonZero(several(Screen)), Screen.area());
    EXPECT_EQ(cv::countNonZero(several), Screen.area());
  }
}

// The preview's plate tile: blue where the key knows the scene's other looks, red where no frame
// showed the scene and it knows none; the hard key knows none.
TEST(PlateLooks, ThePreviewMarksWhereThePlateHoldsMoreThanOneLook) {
  ScratchFolder folder;
  WriteClip("clip.mkv", Clip(true, true));
  struct Case {
    std::string name, options;
    bool looks;  // the screen tinted and outlined in blue, else tinted red as unseen
  };
  const Case cases[] = {{"the defaults", "", true}, {"--hard", "--hard", false}};
  // The outline is drawn two pixels wide over the screen's edge.
  const cv::Rect outlined(0, 0, Screen.width + 2, Screen.height + 2);
  const cv::Point inside(Screen.width / 2, Screen.height / 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult preview =
        Render("clip.mkv --preview 0 -o preview.png --overwrite -q " + c.options);
    ASSERT_EQ(preview.status, 0) << preview.err;
    const cv::Mat picture = cv::imread("preview.png");
    ASSERT_EQ(picture.size(), Size * 2);
    const cv::Mat plate = picture(cv::Rect(cv::Point(Size.width, 0), Size));
    cv::Mat blue;
    cv::inRange(plate, cv::Scalar(250, 0, 0), cv::Scalar(255, 5, 5), blue);
    EXPECT_EQ(cv::countNonZero(blue(outlined)) > 0, c.looks);
    EXPECT_EQ(cv::countNonZero(blue), cv::countNonZero(blue(outlined)));
    const cv::Vec3b tinted = plate.at<cv::Vec3b>(inside);
    EXPECT_EQ(tinted[0] > tinted[2], c.looks) << tinted;
    EXPECT_EQ(tinted[2] > tinted[0], !c.looks) << tinted;
  }
}

}  // namespace

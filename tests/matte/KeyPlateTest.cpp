/*
 * Checks plates on disk and plates learnt from samples. The disk tests write a plate with its
 * noise map and looks beside it, load it back, and make sure that unusable files are refused with
 * the right fault, path and message. The learning tests feed in samples whose left block may
 * alternate between two colours while the right one stands still, and look at the motion found,
 * the plate and its looks. All the scenes share one size and one gradient, so the block rectangles
 * below fit each of them.
 */
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "matte/KeyPlate.h"
#include "matte/Plate.h"
#include "support/TestImages.h"

namespace {

// Two of the plate's blocks side by side.
const cv::Size Size(32, 16);
// The two rectangles split the frame with no overlap and no gap, so a test that checks both has
// checked every pixel.
const cv::Rect Flickering(0, 0, 16, 16);
const cv::Rect Still(16, 0, 16, 16);

// A gradient in which no two pixels are alike, so a shifted or flipped picture can't pass for the
// right one. Blue steps by 8 a column and wraps at column 27, where 40 + 216 = 256 becomes 0; the
// 32 columns still differ, but a wider scene would repeat them.
cv::Mat Scene() {
  cv::Mat scene(Size, CV_8UC3);
  for (int y = 0; y < Size.height; ++y) {
    for (int x = 0; x < Size.width; ++x)
      scene.at<cv::Vec3b>(y, x) = cv::Vec3b(40 + 8 * x, 90, 30 + 9 * y);
  }
  return scene;
}

cv::Mat Grey(cv::Size size, int value) {
  return cv::Mat(size, CV_8UC1, cv::Scalar(value));
}

// A plate saved with its pictures, as a host saves it.
void Save(const KeyPlate& plate, const std::string& path) {
  for (const PlatePicture& picture : PlatePictures(plate, path)) {
    // An empty image marks a side file the plate doesn't have, and imwrite has nothing to encode
    // for it.
    if (!picture.image.empty()) {
      // A failed ASSERT returns from Save alone; the calling test goes on and fails at its own
      // checks too.
      ASSERT_TRUE(cv::imwrite(picture.path, picture.image));
    }
  }
}

TEST(LoadPlate, ReadsBackWhatWasSavedBesideThePlate) {
  const ScratchFolder folder;
  // The two looks differ in colour, so loading them in the wrong order fails.
  const std::vector<cv::Mat> looks = {cv::Mat(Size, CV_8UC3, cv::Scalar(1, 2, 3)),
                                      cv::Mat(Size, CV_8UC3, cv::Scalar(200, 100, 50))};
  struct Case {
    const char* name;
    KeyPlate plate;
  };
  const Case cases[] = {
      {"the plate alone", {Scene()}},
      {"with its noise map", {Scene(), Grey(Size, 7)}},
      {"with its looks", {Scene(), cv::Mat(), looks}},
      {"with both", {Scene(), Grey(Size, 3), looks}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a file name of its own, so side files left by an earlier case are not found
    // beside a later plate.
    const std::string path = std::string(c.name) + ".png";
    Save(c.plate, path);
    const KeyPlate loaded = LoadPlate(path);
    EXPECT_TRUE(SameImage(loaded.image, c.plate.image));
    // A plate saved without a noise map must load with an empty one, not with a map of zeros.
    EXPECT_TRUE(c.plate.noise.empty() ? loaded.noise.empty()
                                      : SameImage(loaded.noise, c.plate.noise));
    ASSERT_EQ(loaded.looks.size(), c.plate.looks.size());
    // The ASSERT above makes both lists equally long, so the index is valid in each; a plate
    // without looks skips the loop.
    for (size_t k = 0; k < looks.size() && k < loaded.looks.size(); ++k) {
      EXPECT_TRUE(SameImage(loaded.looks[k], c.plate.looks[k])) << "look " << k;
    }
  }
}

// A plate with no noise map or looks says where none must be, lest an older plate's be read.
TEST(PlatePictures, NamesEverySideFileEvenWhereThePlateHasNone) {
  const std::vector<PlatePicture> pictures = PlatePictures({Scene()}, "dir/plate.png");
  // An ASSERT, because the lines below index three entries. Their order is fixed too: the plate,
  // its looks, its noise map.
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[0].path, "dir/plate.png");
  EXPECT_TRUE(SameImage(pictures[0].image, Scene()));
  EXPECT_EQ(pictures[1].path, "dir/plate-looks.png");
  EXPECT_TRUE(pictures[1].image.empty());
  EXPECT_EQ(pictures[2].path, "dir/plate-noise.png");
  EXPECT_TRUE(pictures[2].image.empty());
}

TEST(LoadPlate, RefusesFilesItCannotUseAndSaysWhich) {
  const ScratchFolder folder;
  ASSERT_TRUE(cv::imwrite("plate.png", Scene()));
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // LoadPlate reads it.
  std::ofstream("text.png") << "not a picture";
  struct Case {
    const char* name;
    std::string plate;
    std::optional<cv::Mat> noise;  // written beside as plate-noise.png
    std::optional<cv::Mat> looks;  // written beside as plate-looks.png
    PlateFault fault;
    std::string path;
    // A part of the message, searched for in what(), so the rest of the wording may change freely.
    std::string said;
  };
  // The noise map is 8 by 6 against a plate of 32 by 16. The looks file is exactly the plate's
  // size, and that is what gets refused.
  const Case cases[] = {
      {"no such plate",
       "missing.png",
       {},
       {},
       PlateFault::Missing,
       "missing.png",
       "No se encuentra la placa «missing.png»."},
      {"not a picture",
       "text.png",
       {},
       {},
       PlateFault::NotAPicture,
       "text.png",
       "no es una imagen legible"},
      {"a noise map of another size",
       "plate.png",
       Grey({8, 6}, 4),
       {},
       PlateFault::BadNoise,
       "plate-noise.png",
       "bórrelo o guarde la placa de nuevo"},
      {"looks of another size",
       "plate.png",
       {},
       cv::Mat(Size, CV_8UC3, cv::Scalar(9, 9, 9)),
       PlateFault::BadLooks,
       "plate-looks.png",
       "bórrelas o guarde la placa de nuevo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both side files go before each case; otherwise the bad noise map of one case would still lie
    // beside plate.png in the next. Removing a file that isn't there is no error.
    std::filesystem::remove("plate-noise.png");
    std::filesystem::remove("plate-looks.png");
    if (c.noise) {
      ASSERT_TRUE(cv::imwrite("plate-noise.png", *c.noise));
    }
    if (c.looks) {
      ASSERT_TRUE(cv::imwrite("plate-looks.png", *c.looks));
    }
    try {
      LoadPlate(c.plate);
      // Reached only if LoadPlate returns, which counts as a failure here.
      ADD_FAILURE() << "loaded";
    } catch (const PlateFileError& error) {
      EXPECT_EQ(error.Fault(), c.fault);
      EXPECT_EQ(error.Path(), c.path);
      EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
    }
  }
}

// Samples of a live source's first seconds, each brightness a pixel block shows in turn: the
// block at the left flickers between two colours from one sample to the next, as leaves in gusts
// against the sky, and the rest of the scene stands still.
std::vector<cv::Mat> Gusts(bool flickering) {
  std::vector<cv::Mat> samples;
  for (int k = 0; k < MedianPlateSamples; ++k) {
    // Scene() allocates a new image each time, so painting the block in one sample leaves the
    // others as they were.
    cv::Mat sample = Scene();
    if (flickering) {
      sample(Flickering).setTo(k % 2 == 0 ? cv::Scalar(30, 120, 40) : cv::Scalar(230, 200, 180));
    }
    samples.push_back(sample);
  }
  return samples;
}

TEST(PlateFromScene, LearnsTheLooksOfASceneThatNeverStandsStillFromSamplesAlone) {
  for (const bool flickering : {false, true}) {
    SCOPED_TRACE(flickering ? "flickering" : "still");
    const std::vector<cv::Mat> samples = Gusts(flickering);
    const LearntPlate learnt =
        PlateFromScene(samples, MotionAmongSamples(samples, 5), /*measureNoise=*/true);
    // Where the scene stands still, the plate is the scene as every sample shows it.
    EXPECT_TRUE(SameImage(learnt.plate.image(Still), Scene()(Still)));
    EXPECT_EQ(learnt.plate.noise.size(), Size);
    // The still run is the control: with nothing moving, no part is left unseen, no looks are kept
    // and the plate is just the median of the samples.
    if (!flickering) {
      EXPECT_EQ(learnt.unseenShare, 0);
      EXPECT_TRUE(learnt.plate.looks.empty());
      EXPECT_TRUE(SameImage(learnt.plate.image, MedianPlate(samples)));
      continue;
    }
    EXPECT_GT(learnt.unseenShare, 0);
    ASSERT_FALSE(learnt.plate.looks.empty());
    // Between the plate and its looks, both colours the block takes.
    const cv::Point inside(3, 5);
    // The plate holds one colour of the block and the looks may hold the other, so the search runs
    // over them all together.
    std::vector<cv::Vec3b> seen = {learnt.plate.image.at<cv::Vec3b>(inside)};
    for (const cv::Mat& look : learnt.plate.looks) seen.push_back(look.at<cv::Vec3b>(inside));
    // Samples alternate, so the first two carry both colours. The match is exact: a blend such as
    // (130, 160, 110), halfway between them, would not pass.
    for (const cv::Mat& sample : {samples[0], samples[1]}) {
      const cv::Vec3b colour = sample.at<cv::Vec3b>(inside);
      EXPECT_NE(std::find(seen.begin(), seen.end(), colour), seen.end())
          << "no look of " << cv::Mat(colour).t();
    }
  }
}

TEST(MotionAmongSamples, SeesMotionOnlyWhereTheSamplesChange) {
  const std::vector<cv::Mat> samples = Gusts(true);
  const std::vector<cv::Mat> motion = MotionAmongSamples(samples, 5);
  ASSERT_EQ(motion.size(), samples.size());
  for (size_t i = 0; i < motion.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    ASSERT_EQ(motion[i].size(), Size);
    // Every pixel of the block must be marked, 16 by 16 or 256, and none of the still half.
    EXPECT_EQ(cv::countNonZero(motion[i](Flickering)), Flickering.area());
    EXPECT_EQ(cv::countNonZero(motion[i](Still)), 0);
  }
  // A single sample still gives one entry, but an empty one, so callers can index motion by
  // sample.
  EXPECT_TRUE(MotionAmongSamples({Scene()}, 5).front().empty()) << "one sample: nothing to tell";
  EXPECT_THROW(MotionAmongSamples(samples, 0), std::invalid_argument);
}

}  // namespace

/*
 * Tests CleanKey, which is built from a plate, an optional noise picture, a threshold and
 * settings, and then turns frames into an alpha of 0 for scene and 255 for subject. The tests
 * cover refused input, equal results on different thread counts, edge solving, and the extra looks
 * of a scene. Looks are handed over with KnowLooks after construction and before Alpha.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "matte/CleanKey.h"
#include "matte/KeySettings.h"
#include "matte/Keyer.h"
#include "matte/Plate.h"
#include "support/BareSettings.h"
#include "support/SoftBorder.h"
#include "support/TestImages.h"

namespace {

struct SettingsCase {
  std::string name;
  int threshold;
  // Spoils one field of the default settings, or none where the threshold itself is out of range.
  // As a plain function pointer it accepts only lambdas that capture nothing.
  void (*spoil)(KeySettings&);
};

TEST(CleanKey, RefusesSettingsOutOfRangeAndFramesUnlikeThePlate) {
  const SettingsCase cases[] = {
      {"threshold above 255", 256, [](KeySettings&) {}},
      {"negative threshold", -1, [](KeySettings&) {}},
      {"softness above 255", 10, [](KeySettings& s) { s.softness = 256; }},
      {"negative softness", 10, [](KeySettings& s) { s.softness = -1; }},
      {"negative despeckle", 10, [](KeySettings& s) { s.despeckle = -1; }},
      {"negative notch reach", 10, [](KeySettings& s) { s.notchReach = -1; }},
      {"weak share above 1", 10, [](KeySettings& s) { s.weakShare = 1.5; }},
      {"negative refine", 10, [](KeySettings& s) { s.refine = -1; }},
      {"negative noise scale", 10, [](KeySettings& s) { s.noiseScale = -1; }},
      {"no regularisation", 10, [](KeySettings& s) { s.refineEps = 0; }},
      {"negative look reach", 10, [](KeySettings& s) { s.lookReach = -1; }},
      {"look reach above 4", 10, [](KeySettings& s) { s.lookReach = 5; }},
  };
  const cv::Mat plate(4, 4, CV_8UC3, cv::Scalar(1));
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeySettings settings;
    c.spoil(settings);
    // The constructor must refuse the values itself; no frame is keyed here.
    EXPECT_THROW(CleanKey(plate, cv::Mat(), c.threshold, settings), std::invalid_argument);
  }
  cv::Mat alpha;
  // Valid settings this time: the frame is 5 wide and the plate 4, so the refusal is about size.
  EXPECT_THROW(CleanKey(plate, cv::Mat(), 10, KeySettings()).Alpha(cv::Mat(4, 5, CV_8UC3), alpha),
               std::invalid_argument);
}

TEST(CleanKey, GivesTheSameAlphaOnOneThreadAsOnMany) {
  // Large enough to be split into bands and tiles over the threads.
  cv::RNG rng(30);
  const cv::Mat plate = RandomPicture({700, 400}, rng);
  cv::Mat frame = Disturbed(plate, 8, rng);
  cv::ellipse(frame, {350, 200}, {150, 120}, 0, 0, 360, cv::Scalar(20, 200, 90), cv::FILLED);
  const cv::Mat noise(plate.size(), CV_8UC1, cv::Scalar(3));
  // A key each, so that nothing one keeps from a frame reaches the other.
  CleanKey first(plate, noise, 12, KeySettings()), second(plate, noise, 12, KeySettings());
  // The thread count belongs to the whole process, so it is put back for the tests that follow.
  const int threads = cv::getNumThreads();
  cv::Mat alone, together;
  cv::setNumThreads(1);
  first.Alpha(frame, alone);
  cv::setNumThreads(4);
  second.Alpha(frame, together);
  cv::setNumThreads(threads);
  EXPECT_TRUE(SameImage(alone, together));
  // The case is not trivial: the filter's soft edge is there.
  EXPECT_GT(cv::countNonZero((alone > 0) & (alone < 255)), 100);
}

TEST(CleanKey, SolvesTheEdgesAgainstThePlateOnlyWhenAskedAndAfterRefining) {
  const SoftBorder edge = MakeSoftBorder({64, 32}, 24, {230, 40, 250});
  // Returns the summed distance of the alpha from the known true one, with everything but the two
  // options as in Bare, so that two results differ only through those options.
  auto error = [&](bool solve, int refine) {
    KeySettings settings = Bare();
    settings.refine = refine;
    settings.solveEdges = solve;
    cv::Mat alpha, difference;
    CleanKey(edge.plate, cv::Mat(), 26, settings).Alpha(edge.frame, alpha);
    cv::absdiff(alpha, edge.truth, difference);
    return cv::sum(difference)[0];
  };
  const double refined = error(false, 2);
  // Solving has to remove more than half of the error that refining leaves, not merely lower it.
  EXPECT_LT(error(true, 2), refined / 2);
  // Without refining, the edges stay hard.
  EXPECT_EQ(error(true, 0), error(false, 0));
}

TEST(CleanKey, KeysAsTheSceneWhatMatchesAnyOfItsLooksButNotWithTheHardKey) {
  const cv::Vec3b Sky(235, 205, 170), Leaf(60, 150, 70);
  const cv::Mat plate(1, 3, CV_8UC3, Sky);
  std::vector<cv::Mat> looks(MostLooks - 1, plate.clone());
  looks[0].at<cv::Vec3b>(0, 1) = Leaf;
  looks[1].at<cv::Vec3b>(0, 1) = Leaf;
  // The plate, a leaf over the pixel that has leaves, and a leaf where there never were any.
  cv::Mat frame(1, 3, CV_8UC3, Sky);
  frame.at<cv::Vec3b>(0, 1) = Leaf;
  frame.at<cv::Vec3b>(0, 2) = Leaf;
  KeySettings settings;
  // With three pixels in a row, clean-up that looks at neighbours could overturn a single pixel.
  // These steps are off so that the expected alphas follow from the colours alone.
  settings.despeckle = 0;
  settings.refine = 0;
  settings.notchReach = 0;
  settings.exposure = false;
  CleanKey clean(plate, cv::Mat(), 27, settings);
  // The result tells whether the key will use the looks; the hard key below answers false and keys
  // as before.
  EXPECT_TRUE(clean.KnowLooks(looks));
  cv::Mat alpha;
  clean.Alpha(frame, alpha);
  EXPECT_TRUE(SameImage(alpha, (cv::Mat_<uchar>(1, 3) << 0, 0, 255)));

  CleanKey hard(plate, cv::Mat(), 27, KeySettings::Hard());
  EXPECT_FALSE(hard.KnowLooks(looks));
  hard.Alpha(frame, alpha);
  // Pixel 1 shows the leaf that the looks contain, yet the hard key compares with the plate only
  // and gives 255 where the key above gave 0.
  EXPECT_TRUE(SameImage(alpha, (cv::Mat_<uchar>(1, 3) << 0, 255, 255)));
  // The same through Keyer: handing it looks is allowed with the hard key and must change nothing,
  // so pixel 1 is white in the matte.
  Keyer keyer(plate, cv::Mat(), 27, KeySettings::Hard(), KeyOutput::Matte);
  keyer.KnowLooks(looks);
  cv::Mat matte;
  keyer.Key(frame, cv::Mat(), matte);
  EXPECT_EQ(matte.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 255, 255));
}

// A leaf moves a pixel or two: where the scene has several looks, a neighbour's look is the
// scene too; where it has one, a pixel keys against its own plate alone, so edges stay.
TEST(CleanKey, KeysAsTheSceneALookOfANeighbourWhereTheSceneHasSeveral) {
  // The colours lie far apart against the threshold of 27; even the closest two, Leaf and Bark,
  // differ by 90 in green. A pixel can thus match only a look of its own colour.
  const cv::Vec3b Sky(235, 205, 170), Leaf(60, 150, 70), Bark(40, 60, 90), Red(20, 20, 230);
  const cv::Mat plate(1, 5, CV_8UC3, Sky);
  std::vector<cv::Mat> looks(MostLooks - 1, plate.clone());
  looks[0].at<cv::Vec3b>(0, 1) = Leaf;
  looks[1].at<cv::Vec3b>(0, 2) = Bark;
  struct Case {
    const char* name;
    int reach;
    std::vector<cv::Vec3b> frame;
    std::vector<uchar> alpha;
  };
  // In the first case pixel 1 shows Bark, a look of pixel 2, and pixel 2 shows Leaf, a look of
  // pixel 1, so reach 1 makes both scene and reach 0 neither. Pixel 3 stays subject: it knows only
  // sky, and the leaf look is two pixels away. Red is no look of any pixel, so it stays subject
  // even among the leaves.
  const Case cases[] = {
      {"leaf and bark swapped, reach 1", 1, {Sky, Bark, Leaf, Leaf, Sky}, {0, 0, 0, 255, 0}},
      {"leaf and bark swapped, reach 0", 0, {Sky, Bark, Leaf, Leaf, Sky}, {0, 255, 255, 255, 0}},
      {"a subject among the leaves", 1, {Sky, Red, Red, Sky, Sky}, {0, 255, 255, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeySettings settings = Bare();
    settings.sceneLooks = true;
    settings.lookReach = c.reach;
    CleanKey clean(plate, cv::Mat(), 27, settings);
    ASSERT_TRUE(clean.KnowLooks(looks));
    cv::Mat frame(1, 5, CV_8UC3);
    for (int x = 0; x < 5; ++x) frame.at<cv::Vec3b>(0, x) = c.frame[x];
    cv::Mat alpha;
    clean.Alpha(frame, alpha);
    // A Mat made from a vector is a column of 5 rows; reshape turns it into the single row that
    // alpha has.
    EXPECT_TRUE(SameImage(alpha, cv::Mat(c.alpha).reshape(1, 1)));
  }
}

}  // namespace

/*
 * Checks the looks of a scene from learning to use: colours that come and go at a pixel are found
 * in samples over time, packed into one picture and back, and handed to a key that then treats
 * them as scene. The learning tests work on a single pixel whose history is spelt as a string. The
 * keying test builds its looks by hand, so it does not depend on the learning.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "matte/CleanKey.h"
#include "matte/Keyer.h"
#include "matte/Plate.h"
#include "support/TestImages.h"

namespace {

const cv::Vec3b Sky(235, 205, 170), Leaf(60, 150, 70), Coat(40, 40, 160);

// Samples of a 1 × 1 scene, one letter each in time order: 's' the sky, 'l' a leaf over it, 'c' a
// coat, 'n' a colour of its own each time (passers-by).
std::vector<cv::Mat> Samples(const std::string& timeline) {
  std::vector<cv::Mat> samples;
  for (size_t i = 0; i < timeline.size(); ++i) {
    const char c = timeline[i];
    const cv::Vec3b own(static_cast<uchar>(30 * i % 256), static_cast<uchar>(90 + 70 * i % 160),
                        static_cast<uchar>(200 - 50 * i % 200));
    // Any letter other than 's', 'l' and 'c' takes the colour made from its position, so a
    // mistyped timeline passes as a passer-by.
    samples.emplace_back(1, 1, CV_8UC3, c == 's' ? Sky : c == 'l' ? Leaf : c == 'c' ? Coat : own);
  }
  return samples;
}

struct LooksCase {
  std::string name;
  std::string timeline;
  bool everSeenStill;            // the scene plate's unseen says the pixel was seen still
  std::vector<cv::Vec3b> looks;  // none: the scene has one look
};

// Coming back is what makes a look: eight coats in one unbroken run give nothing, while five
// single coats spread over the timeline are learnt.
TEST(SceneLooks, FindsTheLooksThatComeAndGoAndNoOthers) {
  const LooksCase cases[] = {
      {"sky and a leaf, again and again", "sslsslsslssllsslssls", false, {Leaf, Sky}},
      {"a leaf and a coat, each coming back", "slscslscslscslscslsc", false, {Leaf, Coat}},
      {"someone who stood a while and left", "sssssccccccccsssssss", false, {}},
      {"passers-by, each in a colour of their own", "ssnssnsnssnsnssnssns", false, {}},
      {"where a sample showed the scene still, nothing is learnt",
       "sslsslsslssllsslssls",
       true,
       {}},
  };
  const cv::Mat plate(1, 1, CV_8UC3, Sky);
  for (const LooksCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 255 marks a pixel never seen still, the one state in which looks are learnt here; 0 must
    // give an empty list.
    const cv::Mat unseen(1, 1, CV_8UC1, cv::Scalar(c.everSeenStill ? 0 : 255));
    const std::vector<cv::Mat> looks = SceneLooks(Samples(c.timeline), plate, unseen);
    if (c.looks.empty()) {
      EXPECT_TRUE(looks.empty());
      continue;
    }
    ASSERT_EQ(looks.size(), static_cast<size_t>(MostLooks - 1));
    for (size_t k = 0; k < looks.size(); ++k) {
      EXPECT_EQ(looks[k].at<cv::Vec3b>(0, 0), c.looks[k]) << "look " << k;
    }
  }
}

TEST(SceneLooks, KeyAsTheSceneWhatMatchesAnyLookAndIgnoredByTheHardKey) {
  const cv::Mat plate(1, 3, CV_8UC3, Sky);
  // Looks start as copies of the plate, so a pixel without a second colour adds nothing new to
  // match. Only the middle pixel gets the leaf.
  std::vector<cv::Mat> looks(MostLooks - 1, plate.clone());
  looks[0].at<cv::Vec3b>(0, 1) = Leaf;
  looks[1].at<cv::Vec3b>(0, 1) = Leaf;
  // The plate, a leaf over the pixel that has leaves, and a leaf where there never were any.
  cv::Mat frame(1, 3, CV_8UC3, Sky);
  frame.at<cv::Vec3b>(0, 1) = Leaf;
  frame.at<cv::Vec3b>(0, 2) = Leaf;
  KeySettings settings;
  // These steps are switched off so that each of the three pixels is judged by its own colours
  // alone.
  settings.despeckle = 0;
  settings.refine = 0;
  settings.notchReach = 0;
  settings.exposure = false;
  CleanKey clean(plate, cv::Mat(), 27, settings);
  EXPECT_TRUE(clean.KnowLooks(looks));
  cv::Mat alpha;
  clean.Alpha(frame, alpha);
  // The same leaf is scene at the middle pixel and subject at the last, where it is up to 175
  // levels from the plate, far over the threshold of 27.
  EXPECT_TRUE(SameImage(alpha, (cv::Mat_<uchar>(1, 3) << 0, 0, 255)));

  CleanKey hard(plate, cv::Mat(), 27, KeySettings::Hard());
  // False tells the caller that the looks are not used, and the middle leaf is then kept as
  // subject.
  EXPECT_FALSE(hard.KnowLooks(looks));
  hard.Alpha(frame, alpha);
  EXPECT_TRUE(SameImage(alpha, (cv::Mat_<uchar>(1, 3) << 0, 255, 255)));
  Keyer keyer(plate, cv::Mat(), 27, KeySettings::Hard(), KeyOutput::Matte);
  // Handing looks to a Keyer with the hard preset must change nothing either: the leaf stays white
  // in the matte.
  keyer.KnowLooks(looks);
  cv::Mat matte;
  keyer.Key(frame, cv::Mat(), matte);
  EXPECT_EQ(matte.at<cv::Vec3b>(0, 1), cv::Vec3b(255, 255, 255));
}

TEST(SceneLooks, StackIntoOnePictureAndBackOnlyAtTheirSize) {
  cv::RNG rng(5);
  std::vector<cv::Mat> looks;
  for (int k = 0; k < MostLooks - 1; ++k) looks.push_back(RandomPicture({5, 3}, rng));
  const cv::Mat stacked = StackLooks(looks);
  const std::vector<cv::Mat> back = UnstackLooks(stacked, {5, 3});
  ASSERT_EQ(back.size(), looks.size());
  for (size_t k = 0; k < looks.size(); ++k) EXPECT_TRUE(SameImage(back[k], looks[k]));
  EXPECT_TRUE(UnstackLooks(stacked, {5, 2}).empty());
  EXPECT_TRUE(UnstackLooks(stacked.rowRange(0, 3), {5, 3}).empty());
  EXPECT_EQ(LooksPath("dir/plate.png"), "dir/plate-looks.png");
}

}  // namespace

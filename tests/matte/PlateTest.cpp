/*
 * Checks how a clean background picture is made from frames of a clip: which frames to sample, how
 * samples are merged by a per-channel median, by a motion-aware choice or by a running mean, and
 * which further colours a pixel shows time and again. Pictures are small and their random
 * generators have fixed seeds, so a failure repeats exactly. Expected results come from worked
 * tables, from a plain slow computation, or from the scene the samples were painted over. Images
 * are compared exactly, without a tolerance for rounding.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keying/Keying.h"
#include "matte/Plate.h"
#include "support/TestImages.h"

namespace {

// The median is taken in each channel by itself, so expected need not be the colour of any one
// sample: {1, 9, 5}, {9, 5, 1} and {5, 1, 9} give {5, 5, 5}.
struct MedianCase {
  std::string name;
  std::vector<cv::Vec3b> values;
  cv::Vec3b expected;
};

// With an even count the lower of the two middle values wins: 4, 8, 2, 6 sort to 2, 4, 6, 8 and
// give 4. Averaging the two would give 5, a level that no sample had.
TEST(MedianPlate, TakesTheMiddleValueOfEachChannel) {
  const MedianCase cases[] = {
      {"one sample", {{4, 200, 9}}, {4, 200, 9}},
      {"odd count", {{5, 50, 0}, {1, 10, 255}, {9, 90, 7}}, {5, 50, 7}},
      {"even count, lower middle", {{4, 4, 4}, {8, 8, 8}, {2, 2, 2}, {6, 6, 6}}, {4, 4, 4}},
      {"channels apart", {{1, 9, 5}, {9, 5, 1}, {5, 1, 9}}, {5, 5, 5}},
      {"even count with extremes", {{255, 0, 7}, {0, 255, 7}}, {0, 0, 7}},
  };
  // 11 pixels: 33 bytes a row, two vectors and one left over.
  const cv::Size size(11, 3);
  for (const MedianCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<cv::Mat> samples;
    for (const cv::Vec3b& value : c.values) samples.emplace_back(size, CV_8UC3, cv::Scalar(value));

    EXPECT_TRUE(SameImage(MedianPlate(samples), cv::Mat(size, CV_8UC3, cv::Scalar(c.expected))));
  }
}

TEST(MedianPlate, RecoversTheSceneBehindSomethingPassingThrough) {
  cv::RNG rng(11);
  const cv::Mat scene = RandomPicture({11, 3}, rng);
  // Sample i hides columns 2i to 2i + 2 behind a random colour: no pixel is hidden in more than
  // two of the five.
  std::vector<cv::Mat> samples;
  // At least three of the five samples show a pixel's scene colour. Once sorted, three equal
  // values fill three neighbouring places out of five, so the middle place is among them whatever
  // colours hide the rest. Hiding a pixel in three samples would break that.
  for (int i = 0; i < 5; ++i) {
    // The clone is needed because a plain cv::Mat copy shares its pixels, and painting the box
    // would then spoil the scene for later samples and for the final comparison.
    cv::Mat sample = scene.clone();
    sample.colRange(2 * i, 2 * i + 3)
        .setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
    samples.push_back(Inside(sample, rng));
  }

  EXPECT_TRUE(SameImage(MedianPlate(samples), scene));
}

TEST(MedianPlate, AgreesWithSortingForEveryCountUpTo33) {
  cv::RNG rng(3);
  for (int count = 1; count <= 33; ++count) {
    SCOPED_TRACE(count);
    std::vector<cv::Mat> samples;
    for (int i = 0; i < count; ++i) samples.push_back(RandomPicture({11, 3}, rng));

    const cv::Mat plate = MedianPlate(samples);

    // Size and type are asserted, not just expected, because the loop below reads the plate and
    // the samples by one flat byte index. That index also needs rows stored without padding.
    ASSERT_EQ(plate.size(), samples[0].size());
    ASSERT_EQ(plate.type(), CV_8UC3);
    int wrong = 0;
    for (size_t k = 0; k < plate.total() * 3; ++k) {
      std::vector<uchar> values;
      for (const cv::Mat& sample : samples) values.push_back(sample.data[k]);
      std::sort(values.begin(), values.end());
      // The lower middle again: 4 samples read index 1, 5 samples read index 2. Mismatches are
      // summed so that a broken count gives one failure, not up to 99.
      wrong += plate.data[k] != values[(count - 1) / 2];
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A subject who stays: a textured box that shifts by a pixel from each sample to the frame after
// it, as a person standing never keeps quite still.
struct StayingSubject {
  std::string name;
  // The value is added to a box whose left edge is at 0, so 36 puts the 24-pixel box over columns
  // 36 to 59.
  std::function<std::optional<int>(int sample)> left;  // where the box is; none when away
  // True when each pixel is bare scene in some sample. The subject who changes sides qualifies:
  // columns 8 to 31 and 64 to 87 do not overlap, so each side is free for half the time.
  bool sceneSeenEverywhere;
};

// A plain median would fail the first two cases, where the box covers its pixels in 36 and 28 of
// the 40 samples. The motion images are what tells the subject from the scene.
TEST(ScenePlate, FindsTheEmptySceneBehindASubjectWhoStaysMostOfTheTime) {
  constexpr int Samples = 40;
  const cv::Rect box(0, 12, 24, 24);
  const std::vector<StayingSubject> cases = {
      {"empty opening, then in view 90% of the time",
       [](int i) { return i < 4 ? std::nullopt : std::optional<int>(36); }, true},
      {"in view 70% of the time, then an empty ending",
       [](int i) { return i >= 28 ? std::nullopt : std::optional<int>(36); }, true},
      {"always in view, but moving from one side to the other",
       [](int i) { return std::optional<int>(i < Samples / 2 ? 8 : 64); }, true},
      {"never leaves", [](int) { return std::optional<int>(36); }, false},
  };
  // Whole 16-pixel blocks, and sides that end part of the way into one.
  for (const cv::Size size : {cv::Size(96, 48), cv::Size(90, 38)}) {
    cv::RNG rng(5);
    const cv::Mat scene = RandomPicture(size, rng);
    // One column wider than the box, so that cuts starting at x = 0 and at x = 1 both fit and
    // differ by a shift of one pixel.
    const cv::Mat texture = RandomPicture(box.size() + cv::Size(1, 0), rng);
    for (const StayingSubject& c : cases) {
      SCOPED_TRACE(c.name + ", " + std::to_string(size.width) + "x" + std::to_string(size.height));
      std::vector<cv::Mat> samples, motion;
      for (int i = 0; i < Samples; ++i) {
        const std::optional<int> left = c.left(i);
        cv::Mat sample = scene.clone(), later = scene.clone();
        // Both cuts land in the same place, so only the texture inside the box slides. With the
        // subject away, sample and later stay equal and the pair holds no motion.
        if (left) {
          texture(cv::Rect({0, 0}, box.size())).copyTo(sample(box + cv::Point(*left, 0)));
          texture(cv::Rect({1, 0}, box.size())).copyTo(later(box + cv::Point(*left, 0)));
        }
        // The two lists run in step: motion[i] describes samples[i].
        motion.push_back(SceneMotion(sample, later));
        samples.push_back(sample);
      }

      const ScenePlate plate = MakeScenePlate(samples, motion);

      if (c.sceneSeenEverywhere) {
        EXPECT_TRUE(SameImage(plate.image, scene));
        EXPECT_EQ(plate.unseenShare, 0);
      } else {
        // The box, and the blocks within reach of its motion.
        const double boxShare = static_cast<double>(box.area()) / size.area();
        // The box is 576 of 4608 pixels in the larger size, a share of 0.125, and about 0.168 in
        // the smaller. How far the motion spreads beyond it is left open, hence bounds and not an
        // exact share.
        EXPECT_GE(plate.unseenShare, boxShare);
        EXPECT_LE(plate.unseenShare, 0.75);
      }
    }
  }
}

// A pixel counts as moving if soon says so, or if since and until both do. Only one of the slow
// pair means someone arriving or leaving, which must not mark the sample.
TEST(SampleMotion, CountsSlowMotionOnlyWhenItShowsBothWays) {
  const cv::Mat none(1, 1, CV_8UC1, cv::Scalar(0)), moved(1, 1, CV_8UC1, cv::Scalar(255));
  const struct {
    const char* name;
    cv::Mat soon, since, until;
    bool moving;
  } cases[] = {
      {"quick motion soon after", moved, none, none, true},
      {"someone barely moving, seen both ways", none, moved, moved, true},
      {"someone walking in after the sample", none, none, moved, false},
      {"someone walking out before the sample", none, moved, none, false},
      {"the clip's first frame, with nothing before it", none, cv::Mat(), moved, false},
      {"the clip's last frame, with nothing after it", cv::Mat(), cv::Mat(), cv::Mat(), false},
  };
  for (const auto& c : cases) {
    const cv::Mat motion = SampleMotion(c.soon, c.since, c.until);
    // With all inputs empty the result may be empty too. That is taken as no motion, and it has to
    // be tested before at(), which needs a pixel to read.
    EXPECT_EQ(!motion.empty() && motion.at<uchar>(0, 0) == 255, c.moving) << c.name;
  }
}

// Each list breaks one rule for two samples of 4 × 4: one motion image too few, a width of 5, and
// three channels in place of one.
TEST(ScenePlate, RefusesMotionUnlikeTheSamples) {
  const std::vector<cv::Mat> samples(2, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)));
  const std::vector<std::vector<cv::Mat>> cases = {
      {cv::Mat()},
      {cv::Mat(), cv::Mat(4, 5, CV_8UC1)},
      {cv::Mat(), cv::Mat(4, 4, CV_8UC3)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_THROW(MakeScenePlate(samples, cases[i]), std::invalid_argument) << "case " << i;
  }
}

// In turn: no samples, an empty image, a second width, a second channel count, and 16-bit depth.
TEST(MedianPlate, RefusesSamplesItCannotCombine) {
  const cv::Mat good(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  const std::vector<std::vector<cv::Mat>> cases = {
      {},
      {cv::Mat()},
      {good, cv::Mat(3, 5, CV_8UC3, cv::Scalar::all(0))},
      {good, cv::Mat(3, 4, CV_8UC1, cv::Scalar::all(0))},
      {cv::Mat(3, 4, CV_16UC3, cv::Scalar::all(0))},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_THROW(MedianPlate(cases[i]), std::invalid_argument) << "case " << i;
  }
}

struct IndexCase {
  int64_t frameCount;
  int count;
  std::vector<int64_t> expected;
};

// The expected frames are the middles of equal stretches, rounded down: 100 frames in 3 give
// 100/6, 300/6 and 500/6, so 16, 50 and 83. A clip shorter than the count gives each frame once.
TEST(PlateSampleIndices, SpreadsTheSamplesOverTheClip) {
  const IndexCase cases[] = {
      {0, 31, {}},
      {-5, 31, {}},
      {10, 0, {}},
      {1, 1, {0}},
      {3, 5, {0, 1, 2}},
      {5, 5, {0, 1, 2, 3, 4}},
      {10, 5, {1, 3, 5, 7, 9}},
      {7, 2, {1, 5}},
      {100, 3, {16, 50, 83}},
  };
  for (const IndexCase& c : cases) {
    EXPECT_EQ(PlateSampleIndices(c.frameCount, c.count), c.expected)
        << c.count << " of " << c.frameCount;
  }
}

TEST(PlateSampleIndices, StaysInsideTheClipWithoutRepeats) {
  // At 32 frames for 31 samples, careless rounding could repeat an index. The last length does not
  // fit in 32 bits.
  const int64_t frameCounts[] = {32, 62, 1000, 123457, 1'000'000'000'000};
  for (const int64_t frameCount : frameCounts) {
    SCOPED_TRACE(frameCount);
    const std::vector<int64_t> indices = PlateSampleIndices(frameCount, 31);

    ASSERT_EQ(indices.size(), 31u);
    EXPECT_GE(indices.front(), 0);
    EXPECT_LT(indices.back(), frameCount);
    // The search is for a neighbouring pair whose first is not smaller, so finding none proves the
    // list strictly rising. The checks on both ends then hold for all indices between.
    EXPECT_TRUE(std::adjacent_find(indices.begin(), indices.end(), std::greater_equal<>()) ==
                indices.end());
  }
}

TEST(RunningMeanPlate, MatchesTheWindowProgramsSampling) {
  cv::RNG rng(5);
  ImagePtr Model = MakeImage(7, 5, cv::Scalar::all(0));
  int SampleCount = 0;
  RunningMeanPlate plate;
  EXPECT_TRUE(plate.Plate().empty());
  for (int n = 1; n <= 8; ++n) {
    const cv::Mat frame = RandomPicture({7, 5}, rng);
    // Both averages take the same frames in the same order and are compared after each, so a
    // difference in rounding shows at the frame where it starts.
    AccumulateModel(Model.get(), Classic(frame).get(), SampleCount);
    plate.Add(frame);

    EXPECT_EQ(plate.Count(), n);
    EXPECT_TRUE(SameImage(plate.Plate(), AsMat(Model.get()))) << "after frame " << n;
  }
}

TEST(RunningMeanPlate, RefusesFramesUnlikeThePlate) {
  const cv::Mat first(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  RunningMeanPlate plate;
  // A refused first frame must not count, nor stop the good frame after it from starting the
  // plate.
  EXPECT_THROW(plate.Add(cv::Mat(3, 4, CV_8UC1, cv::Scalar::all(0))), std::invalid_argument);
  EXPECT_EQ(plate.Count(), 0);
  plate.Add(first);
  const cv::Mat unlike[] = {cv::Mat(), cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)),
                            cv::Mat(3, 4, CV_8UC1, cv::Scalar::all(0)),
                            cv::Mat(3, 4, CV_16UC3, cv::Scalar::all(0))};
  for (const cv::Mat& frame : unlike) {
    EXPECT_THROW(plate.Add(frame), std::invalid_argument) << frame.size << " " << frame.type();
  }
  EXPECT_EQ(plate.Count(), 1);
  EXPECT_TRUE(SameImage(plate.Plate(), first));
}

const cv::Vec3b Sky(235, 205, 170), Leaf(60, 150, 70), Coat(40, 40, 160);

// Samples of a 1 × 1 scene, one letter each in time order: 's' the sky, 'l' a leaf over it, 'c' a
// coat, 'n' a colour of its own each time (passers-by).
std::vector<cv::Mat> Samples(const std::string& timeline) {
  std::vector<cv::Mat> samples;
  for (size_t i = 0; i < timeline.size(); ++i) {
    const char c = timeline[i];
    // The remainder binds before the sum: i = 3 gives 90, 90 + 210 % 160 = 140 and 200 - 150 = 50.
    // The first channel repeats only after 128 samples, so shorter timelines get distinct colours.
    const cv::Vec3b own(static_cast<uchar>(30 * i % 256), static_cast<uchar>(90 + 70 * i % 160),
                        static_cast<uchar>(200 - 50 * i % 200));
    samples.emplace_back(1, 1, CV_8UC3, c == 's' ? Sky : c == 'l' ? Leaf : c == 'c' ? Coat : own);
  }
  return samples;
}

struct LooksCase {
  std::string name;
  std::string timeline;
  bool everSeenStill;            // the scene plate's unseen says the pixel was seen still
  // Looks besides the plate's own. A place left over repeats the plate's colour, hence {Leaf, Sky}
  // when only the leaf comes and goes.
  std::vector<cv::Vec3b> looks;  // none: the scene has one look
  // Visits are separate runs, not samples. At LiveLookVisits the leaf's six runs are enough and
  // the coat's three are not, though the coat fills 9 samples and the leaf 7.
  int leastVisits = 1;
};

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
      {"samples close in time: a leaf in six visits",
       "sslsslsslssllsslssls",
       false,
       {Leaf, Sky},
       LiveLookVisits},
      {"three cars alike, spread over the clip", "sscccsscccsscccsssss", false, {Coat, Sky}},
      {"three cars alike, close in time", "sscccsscccsscccsssss", false, {}, LiveLookVisits},
  };
  const cv::Mat plate(1, 1, CV_8UC3, Sky);
  for (const LooksCase& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat unseen(1, 1, CV_8UC1, cv::Scalar(c.everSeenStill ? 0 : 255));
    const std::vector<cv::Mat> looks =
        SceneLooks(Samples(c.timeline), plate, unseen, c.leastVisits);
    if (c.looks.empty()) {
      EXPECT_TRUE(looks.empty());
      continue;
    }
    ASSERT_EQ(looks.size(), static_cast<size_t>(MostLooks - 1));
    // The expected list is indexed by the size of the result, so each non-empty list in the table
    // must hold MostLooks - 1 colours.
    for (size_t k = 0; k < looks.size(); ++k) {
      EXPECT_EQ(looks[k].at<cv::Vec3b>(0, 0), c.looks[k]) << "look " << k;
    }
  }
}

TEST(SceneLooks, StackIntoOnePictureAndBackOnlyAtTheirSize) {
  cv::RNG rng(5);
  std::vector<cv::Mat> looks;
  for (int k = 0; k < MostLooks - 1; ++k) looks.push_back(RandomPicture({5, 3}, rng));
  const cv::Mat stacked = StackLooks(looks);
  const std::vector<cv::Mat> back = UnstackLooks(stacked, {5, 3});
  ASSERT_EQ(back.size(), looks.size());
  for (size_t k = 0; k < looks.size(); ++k) EXPECT_TRUE(SameImage(back[k], looks[k]));
  // A stack that does not fit the asked size gives an empty list, not an exception, so callers
  // have to check for it.
  EXPECT_TRUE(UnstackLooks(stacked, {5, 2}).empty());
  EXPECT_TRUE(UnstackLooks(stacked.rowRange(0, 3), {5, 3}).empty());
  EXPECT_EQ(LooksPath("dir/plate.png"), "dir/plate-looks.png");
}

TEST(SceneLooks, SeveralWhereAnyLookIsNotThePlatesOwnEvenByOneChannel) {
  // Four pixels: both looks the plate's, the first apart, the second apart by one level of red,
  // both apart.
  const cv::Mat plate(1, 4, CV_8UC3, Sky);
  std::vector<cv::Mat> looks = {plate.clone(), plate.clone()};
  looks[0].at<cv::Vec3b>(0, 1) = Leaf;
  // The comparison has no tolerance: 171 against 170 in one channel is enough to mark the pixel.
  looks[1].at<cv::Vec3b>(0, 2) = Sky + cv::Vec3b(0, 0, 1);
  looks[0].at<cv::Vec3b>(0, 3) = Leaf;
  looks[1].at<cv::Vec3b>(0, 3) = Coat;
  EXPECT_TRUE(SameImage(SeveralLooks(plate, looks), (cv::Mat_<uchar>(1, 4) << 0, 255, 255, 255)));
  // Without looks the mask is still of the plate's size, all 0, and not an empty image.
  EXPECT_TRUE(SameImage(SeveralLooks(plate, {}), cv::Mat(1, 4, CV_8UC1, cv::Scalar(0))));
}

}  // namespace

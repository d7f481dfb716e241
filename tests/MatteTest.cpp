/*
 * Checks keying, blending, plate building, frame sampling, picture fitting and the keyer against
 * three kinds of reference: the window program's own routines run on the same pixels, the rule
 * worked out slowly in plain arithmetic, and small tables worked by hand. Pictures come from
 * generators with constant seeds, so a failure comes back with the same pixels. Helpers at the top
 * move pictures between cv::Mat and the classic image type, and MixEdge builds the soft edge that
 * two tests share. Background is declared outside these tests yet written by two of them, so each
 * sets it just before calling the routine that uses it.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "app/Startup.h"
#include "keying/Keying.h"
#include "matte/Backdrop.h"
#include "matte/Composite.h"
#include "matte/HardKey.h"
#include "matte/Keyer.h"
#include "matte/Plate.h"
#include "support/TestImages.h"

namespace {

ImagePtr Classic(const cv::Mat& picture) {
  // Cloned first: a classic clone of a region would read whole rows of the picture around it.
  const cv::Mat continuous = picture.clone();
  // The header only points at the pixels of continuous, which go away when the function returns.
  // cvCloneImage copies them, so the returned image owns its own.
  IplImage header = cvIplImage(continuous);
  return ImagePtr(cvCloneImage(&header));
}

// The same pixels as a region of a larger picture, so rows are not contiguous.
cv::Mat Inside(const cv::Mat& picture, cv::RNG& rng) {
  // The margin is one row above and below, one column to the left and two to the right. A 7-wide
  // colour picture therefore has 21 bytes of its own in each row but a step of 30. The returned
  // region shares ownership of outer's pixels, so they outlive this function.
  cv::Mat outer(picture.rows + 2, picture.cols + 3, picture.type());
  // Random margins make code that ignores the row step pick up wrong values instead of harmless
  // zeros. The upper bound of fill is exclusive, so 256 allows 255.
  rng.fill(outer, cv::RNG::UNIFORM, 0, 256);
  cv::Mat region = outer(cv::Rect(1, 1, picture.cols, picture.rows));
  picture.copyTo(region);
  return region;
}

// What the window program shows for this frame: its key, then its background pasted under it.
cv::Mat WindowProgramOutput(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& background,
                            int threshold) {
  ImagePtr Model = Classic(plate);
  ImagePtr Image = Classic(frame);
  // Cloned only to get an image of the right size and type; cvAbsDiff overwrites its pixels.
  ImagePtr Difference = Classic(frame);
  ImagePtr Mask(cvCreateImage(cvGetSize(Image.get()), IPL_DEPTH_8U, 1));
  // CompositeBackground is not handed a background, so this has to be set before it is called. The
  // previous picture held here is replaced and not restored afterwards.
  Background = Classic(background);
  cvAbsDiff(Model.get(), Image.get(), Difference.get());
  MaxOfChannels(Difference.get(), Mask.get());
  MakeKeyMask(Mask.get(), threshold);
  // Pastes into Image itself, so the difference must already have been taken from the untouched
  // frame.
  CompositeBackground(Image.get(), Mask.get());
  return AsMat(Image.get());
}

// One picture size and key setting. With region set, all three pictures are passed as parts of
// larger ones.
struct KeyCase {
  cv::Size size;
  int threshold;
  int spread;  // how far frame channels stray from the plate, to land on both sides of threshold
  bool region;
};

// Holds two routes to the same result: a separate alpha followed by a blend, and the single fused
// call. Both must equal the window program's output exactly, so changing the comparison with the
// threshold in one route alone shows up here.
TEST(HardKey, CompositesExactlyAsTheWindowProgram) {
  // Widths 641, 33 and 17 are one more than a multiple of 16, and 7 and 1 are below it, so both
  // vector loops and their leftovers run. Thresholds 0, 254 and 255 lie at the ends of what an
  // 8-bit difference can reach.
  const KeyCase cases[] = {
      {{641, 481}, 30, 40, false},  {{641, 481}, 0, 2, false},  {{641, 481}, 255, 255, false},
      {{640, 480}, 254, 255, true}, {{33, 2}, 100, 255, false}, {{17, 5}, 1, 3, true},
      {{7, 3}, 128, 140, true},     {{1, 1}, 0, 0, false},      {{1, 1}, 255, 255, false},
  };
  // One generator serves all the cases in turn, so inserting or reordering a case changes the
  // pictures of those after it.
  cv::RNG rng(20240611);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(cv::format("%dx%d, threshold %d", c.size.width, c.size.height, c.threshold));
    cv::Mat plate = RandomPicture(c.size, rng);
    cv::Mat frame = Disturbed(plate, c.spread, rng);
    cv::Mat background = RandomPicture(c.size, rng);
    if (c.region) {
      // Wrapped only after the frame was derived from the plate; the visible pixels stay the same
      // and only the row step changes.
      plate = Inside(plate, rng);
      frame = Inside(frame, rng);
      background = Inside(background, rng);
    }

    cv::Mat alpha, blended, fused;
    HardKeyAlpha(frame, plate, c.threshold, alpha);
    CompositeOver(frame, alpha, background, blended);
    HardKeyComposite(frame, plate, c.threshold, background, fused);

    const cv::Mat expected = WindowProgramOutput(frame, plate, background, c.threshold);
    EXPECT_TRUE(SameImage(blended, expected));
    EXPECT_TRUE(SameImage(fused, expected));
  }
}

// One blend of flat colours, with the result worked out by hand.
struct BlendCase {
  std::string name;
  int alpha;
  cv::Vec3b frame, background, expected;
};

TEST(CompositeOver, RoundsTheBlendToNearest) {
  // The slivers sit on either side of a half: at alpha 1, 200/255 is 0.78 and 128/255 is 0.502,
  // which both give 1, while 127/255 is 0.498 and gives 0. Truncating would give 0 for all three.
  // Half way, 128 · 255 / 255 gives exactly 128, and the background's share gives 127.
  const BlendCase cases[] = {
      {"alpha 0 is the background", 0, {255, 0, 77}, {3, 250, 128}, {3, 250, 128}},
      {"alpha 255 is the frame", 255, {255, 0, 77}, {3, 250, 128}, {255, 0, 77}},
      {"half way", 128, {255, 0, 10}, {0, 255, 10}, {128, 127, 10}},
      {"a sliver of the frame", 1, {200, 128, 127}, {0, 0, 0}, {1, 1, 0}},
      {"a sliver of the background", 254, {0, 0, 0}, {200, 128, 127}, {1, 1, 0}},
  };
  // 19 wide: a vector's worth of pixels and a few left over.
  const cv::Size size(19, 2);
  for (const BlendCase& c : cases) {
    SCOPED_TRACE(c.name);
    cv::Mat out;
    CompositeOver(cv::Mat(size, CV_8UC3, cv::Scalar(c.frame)), cv::Mat(size, CV_8UC1, c.alpha),
                  cv::Mat(size, CV_8UC3, cv::Scalar(c.background)), out);
    EXPECT_TRUE(SameImage(out, cv::Mat(size, CV_8UC3, cv::Scalar(c.expected))));
  }
}

// Covers all 256 · 256 · 256 combinations in each channel: a picture holds every pair of frame and
// background values, and the loop runs it through every alpha.
TEST(CompositeOver, RoundsToNearestForEveryAlphaFrameAndBackground) {
  // Frame values run along x, background values down y; the channels run the other ways too.
  cv::Mat frame(256, 256, CV_8UC3), background(256, 256, CV_8UC3);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
      // The channels pair x with y, 255 − x with y, and x with 255 − y. Mixing up channels
      // therefore gives wrong values, which a grey picture would hide.
      frame.at<cv::Vec3b>(y, x) = cv::Vec3b(x, 255 - x, x);
      background.at<cv::Vec3b>(y, x) = cv::Vec3b(y, y, 255 - y);
    }
  }
  cv::Mat out;
  for (int a = 0; a < 256; ++a) {
    CompositeOver(frame, cv::Mat(frame.size(), CV_8UC1, a), background, out);
    int wrong = 0;
    for (int y = 0; y < 256; ++y) {
      const uchar *f = frame.ptr(y), *b = background.ptr(y), *o = out.ptr(y);
      for (int k = 0; k < 3 * 256; ++k) {
        // An exact half cannot occur, because 255 is odd, so the nearest value is never in doubt
        // and the comparison can be exact. Mismatches are counted per alpha rather than reported
        // one by one, which could print thousands of lines.
        wrong += o[k] != std::lround((a * f[k] + (255 - a) * b[k]) / 255.0);
      }
    }
    EXPECT_EQ(wrong, 0) << "alpha " << a;
  }
}

// The plate composite by its rule in real numbers: the background where alpha is 0, else the
// frame with the plate's share swapped for the background's, rounded and clamped.
int OverPlate(int alpha, int frame, int plate, int background) {
  // Not just a shortcut: with frame 103, plate 100 and background 50, the formula below would give
  // 53, carrying the frame's noise into the new scene.
  if (alpha == 0) return background;
  // With alpha 51, frame 200, plate 50 and background 255, the plate's share is 0.8, so the sum is
  // 200 + 0.8 · 205 = 364, clamped to 255. A mix that never held the plate can overshoot like this
  // at either end. The clamp is on long because that is what lround returns.
  return std::clamp<long>(std::lround(frame + (255 - alpha) / 255.0 * (background - plate)), 0,
                          255);
}

TEST(CompositeOverPlate, FollowsItsRuleForEveryAlphaAndSize) {
  cv::RNG rng(20261231);
  // 67 is four times 16 and 3 over, and 19 is 16 and 3 over; a single pixel never fills a vector.
  for (const cv::Size size : {cv::Size(67, 5), cv::Size(19, 2), cv::Size(1, 1)}) {
    SCOPED_TRACE(cv::format("%dx%d", size.width, size.height));
    const cv::Mat frame = RandomPicture(size, rng), plate = RandomPicture(size, rng),
                  background = RandomPicture(size, rng);
    cv::Mat alpha = RandomPicture(size, rng, CV_8UC1);
    // Whole vectors plainly scene and plainly subject, which are copied rather than blended.
    alpha(cv::Rect(0, 0, std::min(32, size.width), 1)).setTo(0);
    // The widths are cut to the picture because a rectangle outside it would throw. In the 1x1
    // case both rectangles cover the same pixel, and this later one wins, leaving alpha 255.
    alpha(cv::Rect(0, size.height - 1, std::min(16, size.width), 1)).setTo(255);
    cv::Mat out;
    CompositeOverPlate(frame, alpha, plate, background, out);
    int wrong = 0;
    for (int y = 0; y < size.height; ++y) {
      for (int k = 0; k < 3 * size.width; ++k) {
        // k counts bytes, three to a pixel, while alpha has one byte per pixel: bytes 3, 4 and 5
        // all use alpha 1.
        wrong += out.ptr(y)[k] != OverPlate(alpha.ptr(y)[k / 3], frame.ptr(y)[k], plate.ptr(y)[k],
                                            background.ptr(y)[k]);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A frame whose partial pixels are exactly alpha·subject + (1 − alpha)·plate, for every alpha.
struct MixedEdge {
  // subject and plate are the two unmixed pictures, so a test can work out what a perfect
  // composite over a new background would be.
  cv::Mat subject, plate, alpha, frame;
};

MixedEdge MixEdge(cv::RNG& rng) {
  MixedEdge edge;
  const cv::Size size(256, 8);
  edge.subject = RandomPicture(size, rng);
  edge.plate = RandomPicture(size, rng);
  edge.alpha.create(size, CV_8UC1);
  // Column x gets alpha x, which is why the picture is exactly 256 wide. Each alpha then appears
  // in 8 rows with different colours.
  for (int x = 0; x < size.width; ++x) edge.alpha.col(x).setTo(x);
  // The mix is rounded to whole values here, and that rounding is the reason the tests built on it
  // allow a difference of 1.
  CompositeOver(edge.subject, edge.alpha, edge.plate, edge.frame);
  return edge;
}

// Compares both blends with the truth, made by laying the unmixed subject over the new background.
// The plate-aware blend has to come close and the plain one has to miss clearly, which shows that
// the mixed edge really puts the two to the test.
TEST(CompositeOverPlate, ShowsNoneOfTheOldSceneAtAPartialEdge) {
  cv::RNG rng(7);
  const MixedEdge edge = MixEdge(rng);
  const cv::Mat background = RandomPicture(edge.frame.size(), rng);
  cv::Mat truth, plain, cleaned;
  CompositeOver(edge.subject, edge.alpha, background, truth);
  CompositeOver(edge.frame, edge.alpha, background, plain);
  CompositeOverPlate(edge.frame, edge.alpha, edge.plate, background, cleaned);
  // Within the rounding of the frame's own mix; the plain blend keeps the old scene's share.
  EXPECT_LE(cv::norm(cleaned, truth, cv::NORM_INF), 1);
  // The plain blend is off by alpha · (1 − alpha) · (plate − subject): nothing at either end and a
  // quarter of the difference half way. total() counts pixels, not channels, so the 20 is the
  // error of three channels added together, averaged over the picture.
  EXPECT_GT(cv::norm(plain, truth, cv::NORM_L1) / plain.total(), 20);
}

// Splits the four-channel result, lays its colours over a background with the ordinary blend, and
// expects the result of CompositeOverPlate. That blend knows nothing of the plate, so the plate's
// share must already be gone from the colours.
TEST(AttachAlpha, CarriesColoursThatAnOverlayTurnsIntoThePlatesComposite) {
  cv::RNG rng(11);
  const MixedEdge edge = MixEdge(rng);
  const cv::Mat background = RandomPicture(edge.frame.size(), rng);
  cv::Mat transparent, channels[4];
  AttachAlpha(edge.frame, edge.alpha, edge.plate, transparent);
  cv::split(transparent, channels);
  EXPECT_TRUE(SameImage(channels[3], edge.alpha));
  // Straight alpha, as an editor or ffmpeg's overlay lays it over what is below.
  cv::Mat colours, overlaid, composite;
  cv::merge(channels, 3, colours);
  CompositeOver(colours, edge.alpha, background, overlaid);
  CompositeOverPlate(edge.frame, edge.alpha, edge.plate, background, composite);
  // The attached colours are whole numbers, so they carry a rounding of their own; the blend
  // scales it down by alpha, which leaves room for a difference of 1.
  EXPECT_LE(cv::norm(overlaid, composite, cv::NORM_INF), 1);
  // Where alpha is 0 the colours are the frame's own, not a division's leftovers.
  const cv::Rect scene(0, 0, 1, edge.frame.rows);
  // MixEdge gives column x alpha x, so column 0 is the only one with alpha 0.
  EXPECT_TRUE(SameImage(colours(scene), edge.frame(scene)));
}

// Recomputes every sample of the three planes: luma straight from its own alpha, chroma from the
// average alpha of the pixels it covers.
TEST(CompositeOverPlanes, BlendsLumaByPixelAndChromaByTheMeanAlphaOfItsBlock) {
  struct PlanesCase {
    cv::Size size;
    bool halvedAcross, halvedDown;  // 4:2:0 both, 4:2:2 across, 4:4:4 neither
  };
  // Wide enough for whole vectors of chroma, odd enough for a last block half outside.
  const PlanesCase cases[] = {{{67, 5}, true, true},
                              {{67, 4}, true, false},
                              {{36, 7}, false, true},
                              {{33, 3}, false, false},
                              {{1, 1}, true, true}};
  cv::RNG rng(20261216);
  for (const PlanesCase& c : cases) {
    SCOPED_TRACE(cv::format("%dx%d", c.size.width, c.size.height));
    // Halved sizes round up, so an odd last column or row still has chroma: 67x5 halved both ways
    // gives 34x3.
    const cv::Size chroma(c.halvedAcross ? (c.size.width + 1) / 2 : c.size.width,
                          c.halvedDown ? (c.size.height + 1) / 2 : c.size.height);
    // Each call draws new pictures from the shared generator, so frame, plate and backdrop differ
    // from one another.
    auto planes = [&] {
      return YuvImage{RandomPicture(c.size, rng, CV_8UC1), RandomPicture(chroma, rng, CV_8UC1),
                      RandomPicture(chroma, rng, CV_8UC1)};
    };
    const YuvImage frame = planes(), plate = planes(), backdrop = planes();
    cv::Mat alpha = RandomPicture(c.size, rng, CV_8UC1);
    // The first two rows plainly scene, then plainly subject, for whole vectors of both planes.
    const cv::Rect top(0, 0, c.size.width, std::min(2, c.size.height));
    // Intersecting with top keeps the rectangles inside small pictures. At 33 wide the second one
    // shrinks to a single column, and at 1x1 it becomes empty and sets nothing.
    alpha(top & cv::Rect(0, 0, 32, 2)).setTo(0);
    alpha(top & cv::Rect(32, 0, 32, 2)).setTo(255);

    YuvImage out;
    CompositeOverPlanes(frame, alpha, plate, backdrop, out);

    auto at = [](const cv::Mat& plane, int y, int x) { return int(plane.at<uchar>(y, x)); };
    int wrong = 0;
    for (int y = 0; y < c.size.height; ++y) {
      for (int x = 0; x < c.size.width; ++x) {
        wrong += at(out.y, y, x) != OverPlate(at(alpha, y, x), at(frame.y, y, x), at(plate.y, y, x),
                                              at(backdrop.y, y, x));
      }
    }
    for (int y = 0; y < chroma.height; ++y) {
      for (int x = 0; x < chroma.width; ++x) {
        // Finds the corners of the block of pixels under this chroma sample. At an odd edge the
        // last pixel stands in for the one outside: at width 67, sample 33 has left 66 and right
        // 66. In a direction that is not halved, both corners coincide.
        const int top = c.halvedDown ? 2 * y : y, left = c.halvedAcross ? 2 * x : x;
        const int bottom = c.halvedDown ? std::min(top + 1, c.size.height - 1) : top;
        const int right = c.halvedAcross ? std::min(left + 1, c.size.width - 1) : left;
        // Adding 2 before dividing by 4 rounds to nearest, halves upward: alphas 0, 0, 1, 1 give 4
        // / 4 = 1. Where nothing is halved the same pixel counts four times, and (4a + 2) / 4
        // gives back a.
        const int mean = (alpha.at<uchar>(top, left) + alpha.at<uchar>(top, right) +
                          alpha.at<uchar>(bottom, left) + alpha.at<uchar>(bottom, right) + 2) /
                         4;
        // tie holds references, so looping over the two chroma planes copies no pictures.
        for (const auto& [frameChroma, plateChroma, backdropChroma, outChroma] :
             {std::tie(frame.u, plate.u, backdrop.u, out.u),
              std::tie(frame.v, plate.v, backdrop.v, out.v)}) {
          // The luma rule also fits chroma, which is centred on 128, because only the difference
          // of background and plate enters it and the centre cancels out.
          wrong +=
              at(outChroma, y, x) != OverPlate(mean, at(frameChroma, y, x), at(plateChroma, y, x),
                                               at(backdropChroma, y, x));
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

struct MedianCase {
  std::string name;
  std::vector<cv::Vec3b> values;
  cv::Vec3b expected;
};

TEST(MedianPlate, TakesTheMiddleValueOfEachChannel) {
  // Sorted, the even case is 2, 4, 6, 8, and index (4 − 1) / 2 = 1 picks 4 with no averaging. In
  // the case of channels apart, the answer 5, 5, 5 is a colour that none of the samples has, since
  // each channel is ranked on its own.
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
  // The end of colRange is exclusive, so the last sample hides columns 8 to 10, just inside the
  // 11. Neighbouring samples overlap in one column, which still leaves three of five values
  // showing the scene, and a median of five needs no more.
  for (int i = 0; i < 5; ++i) {
    cv::Mat sample = scene.clone();
    sample.colRange(2 * i, 2 * i + 3)
        .setTo(cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)));
    // Also passes samples whose rows are not contiguous.
    samples.push_back(Inside(sample, rng));
  }

  EXPECT_TRUE(SameImage(MedianPlate(samples), scene));
}

// Goes through every count from 1 to 33, odd and even, so a method that treats some counts
// specially is compared with a plain sort at each of them.
TEST(MedianPlate, AgreesWithSortingForEveryCountUpTo33) {
  cv::RNG rng(3);
  for (int count = 1; count <= 33; ++count) {
    SCOPED_TRACE(count);
    std::vector<cv::Mat> samples;
    for (int i = 0; i < count; ++i) samples.push_back(RandomPicture({11, 3}, rng));

    const cv::Mat plate = MedianPlate(samples);

    // ASSERT rather than EXPECT, because the loop below indexes raw bytes and must not run on a
    // plate of another shape.
    ASSERT_EQ(plate.size(), samples[0].size());
    ASSERT_EQ(plate.type(), CV_8UC3);
    int wrong = 0;
    // k runs through the bytes as one flat array, which holds only while plate and samples have no
    // padding between rows.
    for (size_t k = 0; k < plate.total() * 3; ++k) {
      std::vector<uchar> values;
      for (const cv::Mat& sample : samples) values.push_back(sample.data[k]);
      std::sort(values.begin(), values.end());
      wrong += plate.data[k] != values[(count - 1) / 2];
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A subject who stays: a textured box that shifts by a pixel from each sample to the frame after
// it, as a person standing never keeps quite still.
struct StayingSubject {
  std::string name;
  std::function<std::optional<int>(int sample)> left;  // where the box is; none when away
  // True when each pixel shows the scene in some of the samples. It decides whether the test
  // expects the exact scene or only bounds on the unseen share.
  bool sceneSeenEverywhere;
};

// In the first two cases the subject fills its place in 90% and 70% of the samples, so a plain
// median would return the subject there. Only the motion pictures tell the few empty samples from
// the many occupied ones.
TEST(ScenePlate, FindsTheEmptySceneBehindASubjectWhoStaysMostOfTheTime) {
  constexpr int Samples = 40;
  // Rows 12 to 35 and, at the furthest position of 64, columns up to 87: inside both sizes below,
  // the smaller of which is 90x38.
  const cv::Rect box(0, 12, 24, 24);
  // The moving subject covers columns 8 to 31 in the first half and 64 to 87 in the second. The
  // two places do not overlap, so each shows the scene for half the samples.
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
    // One column wider than the box, so that a second view shifted by a pixel still fills it.
    const cv::Mat texture = RandomPicture(box.size() + cv::Size(1, 0), rng);
    for (const StayingSubject& c : cases) {
      SCOPED_TRACE(c.name + ", " + std::to_string(size.width) + "x" + std::to_string(size.height));
      std::vector<cv::Mat> samples, motion;
      for (int i = 0; i < Samples; ++i) {
        const std::optional<int> left = c.left(i);
        cv::Mat sample = scene.clone(), later = scene.clone();
        if (left) {
          // The box stays in place and the texture slides by one pixel inside it, so sample and
          // later differ only within the box. Without a subject the two are identical.
          texture(cv::Rect({0, 0}, box.size())).copyTo(sample(box + cv::Point(*left, 0)));
          texture(cv::Rect({1, 0}, box.size())).copyTo(later(box + cv::Point(*left, 0)));
        }
        // Motion and samples are matched by index, so one of each is added on every pass, with or
        // without a subject.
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
        // At least the whole box has to be reported: 576 of 4608 pixels, or 0.125, at 96x48. The
        // upper bound keeps the plate from writing off nearly everything as unseen.
        EXPECT_GE(plate.unseenShare, boxShare);
        EXPECT_LE(plate.unseenShare, 0.75);
      }
    }
  }
}

// Uses single pixels to cover how the three comparisons combine: motion in soon is enough alone,
// while since and until count only together. Motion on one side only means someone was about to
// arrive or had just left.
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
    // An empty result counts as no motion, and testing for it first keeps at() from reading an
    // empty picture.
    EXPECT_EQ(!motion.empty() && motion.at<uchar>(0, 0) == 255, c.moving) << c.name;
  }
}

TEST(ScenePlate, RefusesMotionUnlikeTheSamples) {
  const std::vector<cv::Mat> samples(2, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)));
  // The first case has one motion picture for two samples. The other two have the right number,
  // but the second picture differs in width or in channels.
  const std::vector<std::vector<cv::Mat>> cases = {
      {cv::Mat()},
      {cv::Mat(), cv::Mat(4, 5, CV_8UC1)},
      {cv::Mat(), cv::Mat(4, 4, CV_8UC3)},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_THROW(MakeScenePlate(samples, cases[i]), std::invalid_argument) << "case " << i;
  }
}

TEST(MedianPlate, RefusesSamplesItCannotCombine) {
  const cv::Mat good(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  // In turn: no samples, an empty sample, a second one of another width, a second one with another
  // channel count, and a single sample that is not 8-bit.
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

TEST(PlateSampleIndices, SpreadsTheSamplesOverTheClip) {
  // Each expected index is the middle of one of count equal stretches, rounded down: for 100
  // frames and 3 samples, 100/6, 300/6 and 500/6 give 16, 50 and 83. With fewer frames than
  // samples every frame is used once, and a count or length of zero or less gives none.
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
  // 32 frames for 31 samples is the tightest fit that still has to skip one, and the last length
  // is beyond 32 bits.
  const int64_t frameCounts[] = {32, 62, 1000, 123457, 1'000'000'000'000};
  for (const int64_t frameCount : frameCounts) {
    SCOPED_TRACE(frameCount);
    const std::vector<int64_t> indices = PlateSampleIndices(frameCount, 31);

    ASSERT_EQ(indices.size(), 31u);
    EXPECT_GE(indices.front(), 0);
    EXPECT_LT(indices.back(), frameCount);
    // Looks for a neighbour that is not larger than the one before it. Finding none means the
    // indices strictly increase, which is also why checking just the first and last against the
    // clip's ends is enough.
    EXPECT_TRUE(std::adjacent_find(indices.begin(), indices.end(), std::greater_equal<>()) ==
                indices.end());
  }
}

// Feeds the same frames to both and compares after each one, not only at the end, so a difference
// in rounding shows at the frame where it starts.
TEST(RunningMeanPlate, MatchesTheWindowProgramsSampling) {
  cv::RNG rng(5);
  // Model and SampleCount live outside the loop because they carry the window program's mean from
  // one frame to the next.
  ImagePtr Model = MakeImage(7, 5, cv::Scalar::all(0));
  int SampleCount = 0;
  RunningMeanPlate plate;
  EXPECT_TRUE(plate.Plate().empty());
  for (int n = 1; n <= 8; ++n) {
    const cv::Mat frame = RandomPicture({7, 5}, rng);
    AccumulateModel(Model.get(), Classic(frame).get(), SampleCount);
    plate.Add(frame);

    EXPECT_EQ(plate.Count(), n);
    EXPECT_TRUE(SameImage(plate.Plate(), AsMat(Model.get()))) << "after frame " << n;
  }
}

TEST(RunningMeanPlate, RefusesFramesUnlikeThePlate) {
  const cv::Mat first(3, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  RunningMeanPlate plate;
  // The type is checked even when there is no plate yet to compare with.
  EXPECT_THROW(plate.Add(cv::Mat(3, 4, CV_8UC1, cv::Scalar::all(0))), std::invalid_argument);
  EXPECT_EQ(plate.Count(), 0);
  plate.Add(first);
  const cv::Mat unlike[] = {cv::Mat(), cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)),
                            cv::Mat(3, 4, CV_8UC1, cv::Scalar::all(0)),
                            cv::Mat(3, 4, CV_16UC3, cv::Scalar::all(0))};
  for (const cv::Mat& frame : unlike) {
    EXPECT_THROW(plate.Add(frame), std::invalid_argument) << frame.size << " " << frame.type();
  }
  // A refused frame must leave no trace: neither the count nor the mean may have moved.
  EXPECT_EQ(plate.Count(), 1);
  EXPECT_TRUE(SameImage(plate.Plate(), first));
}

struct FitCase {
  cv::Size picture, frame;
};

TEST(FitPicture, FitsAsTheWindowProgramFitsItsBackground) {
  // Enlarging, shrinking, no change, and a change of shape that narrows and heightens at once.
  const FitCase cases[] = {
      {{5, 3}, {11, 7}}, {{11, 7}, {4, 3}}, {{6, 4}, {6, 4}}, {{9, 2}, {3, 8}}};
  cv::RNG rng(13);
  for (const FitCase& c : cases) {
    SCOPED_TRACE(cv::format("%dx%d to %dx%d", c.picture.width, c.picture.height, c.frame.width,
                            c.frame.height));
    const cv::Mat picture = RandomPicture(c.picture, rng);
    Background = Classic(picture);
    // Works on Background, which therefore has to be set first; the image passed in supplies the
    // frame size.
    FitBackground(MakeImage(c.frame.width, c.frame.height, cv::Scalar::all(0)).get());

    // No fit is named, so this also pins the default to what the window program does.
    EXPECT_TRUE(SameImage(FitPicture(picture, c.frame), AsMat(Background.get())));
  }
}

// The bounding box of a picture's light pixels.
cv::Rect LightArea(const cv::Mat& picture) {
  cv::Mat grey;
  cv::cvtColor(picture, grey, cv::COLOR_BGR2GRAY);
  // The comparison gives a mask of 255 and 0, and boundingRect encloses its non-zero pixels. The
  // dark blue used below turns into a grey of about 5, well under the limit.
  return cv::boundingRect(grey > 127);
}

TEST(FitPicture, CoverAndContainKeepACircleRoundStretchDoesNot) {
  // A wide picture with a circle in the middle, into a square frame.
  cv::Mat wide(20, 40, CV_8UC3, cv::Scalar(40, 0, 0));
  cv::circle(wide, {20, 10}, 8, cv::Scalar::all(255), cv::FILLED);
  const cv::Size square(20, 20);
  struct Case {
    const char* name;
    Fit fit;
    cv::Rect circle;   // where the circle lands
    cv::Vec3b corner;  // the frame's top left pixel
  };
  // The circle spans 17 pixels, from 12 to 28 across and 2 to 18 down. Cover keeps the scale and
  // cuts 10 columns from each side, so it starts at 2. Contain halves it to about 9 and puts 5
  // black rows above, so it starts at 5 + 1 = 6 down. Stretch halves only the width.
  const Case cases[] = {
      {"cover crops the sides", Fit::Cover, {2, 2, 17, 17}, {40, 0, 0}},
      {"contain leaves bars above and below", Fit::Contain, {6, 6, 9, 9}, {0, 0, 0}},
      {"stretch squeezes it", Fit::Stretch, {6, 2, 9, 17}, {40, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Mat fitted = FitPicture(wide, square, c.fit);
    ASSERT_EQ(fitted.size(), square);
    const cv::Rect circle = LightArea(fitted);
    // Resizing blends the circle's rim, so its edge may land a pixel either way.
    EXPECT_LE(std::abs(circle.x - c.circle.x), 1) << circle;
    EXPECT_LE(std::abs(circle.y - c.circle.y), 1) << circle;
    EXPECT_LE(std::abs(circle.width - c.circle.width), 1) << circle;
    EXPECT_LE(std::abs(circle.height - c.circle.height), 1) << circle;
    EXPECT_EQ(fitted.at<cv::Vec3b>(0, 0), c.corner);
  }
}

// foreground is the expected value at the one changed pixel, elsewhere the value at all the
// others.
struct OutputCase {
  KeyOutput output;
  int type;
  cv::Scalar foreground, elsewhere;
};

TEST(Keyer, GivesEachOutputOfTheKey) {
  // moved differs from the plate by 40 in one channel only, above the threshold of 30 used below.
  const cv::Scalar plateColour(100, 110, 160), moved(100, 110, 200), backdropColour(7, 200, 33);
  // The transparent output keeps the frame's colours even where alpha is 0.
  const OutputCase cases[] = {
      {KeyOutput::Composite, CV_8UC3, moved, backdropColour},
      {KeyOutput::Transparent, CV_8UC4, {100, 110, 200, 255}, {100, 110, 160, 0}},
      {KeyOutput::Matte, CV_8UC3, cv::Scalar::all(255), cv::Scalar::all(0)},
  };
  const cv::Mat plate(3, 4, CV_8UC3, plateColour);
  cv::Mat frame = plate.clone();
  frame.at<cv::Vec3b>(1, 2) = cv::Vec3b(100, 110, 200);
  const cv::Mat backdrop = PlainColour(plate.size(), cv::Vec3b(7, 200, 33));
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    Keyer keyer(plate, cv::Mat(), 30, KeySettings::Hard(), c.output);
    // Only the composite reads the backdrop.
    const cv::Mat given = c.output == KeyOutput::Composite ? backdrop : cv::Mat();
    cv::Mat expected(plate.size(), c.type, c.elsewhere);
    // Rect takes x before y, so this is the pixel written above as row 1, column 2.
    expected(cv::Rect(2, 1, 1, 1)).setTo(c.foreground);

    cv::Mat keyed;
    keyer.Key(frame, given, keyed);
    // Remembered so that a new allocation on the second call can be noticed.
    const uchar* buffer = keyed.data;
    EXPECT_TRUE(SameImage(keyed, expected));
    // The next frame reuses the buffer and leaves nothing of the last one behind.
    keyer.Key(plate, given, keyed);
    EXPECT_EQ(keyed.data, buffer);
    EXPECT_TRUE(SameImage(keyed, cv::Mat(plate.size(), c.type, c.elsewhere)));
  }
}

TEST(Keyer, RefusesWhatItCannotKey) {
  const cv::Mat plate(3, 4, CV_8UC3, cv::Scalar::all(9));
  // 0 and 255 are the ends of the accepted range; the next two checks go one step past each.
  EXPECT_NO_THROW(Keyer(plate, cv::Mat(), 0, KeySettings::Hard(), KeyOutput::Matte));
  EXPECT_NO_THROW(Keyer(plate, cv::Mat(), 255, KeySettings::Hard(), KeyOutput::Matte));
  EXPECT_THROW(Keyer(plate, cv::Mat(), -1, KeySettings::Hard(), KeyOutput::Matte),
               std::invalid_argument);
  EXPECT_THROW(Keyer(plate, cv::Mat(), 256, KeySettings::Hard(), KeyOutput::Matte),
               std::invalid_argument);
  EXPECT_THROW(Keyer(cv::Mat(), cv::Mat(), 30, KeySettings::Hard(), KeyOutput::Matte),
               std::invalid_argument);
  EXPECT_THROW(Keyer(cv::Mat(3, 4, CV_8UC1, cv::Scalar::all(9)), cv::Mat(), 30, KeySettings::Hard(),
                     KeyOutput::Matte),
               std::invalid_argument);

  Keyer keyer(plate, cv::Mat(), 30, KeySettings::Hard(), KeyOutput::Composite);
  const cv::Mat backdrop(3, 4, CV_8UC3, cv::Scalar::all(0));
  cv::Mat out;
  // The frame is refused for its width, then for its channels, and the backdrop for its height.
  EXPECT_THROW(keyer.Key(cv::Mat(3, 5, CV_8UC3, cv::Scalar::all(9)), backdrop, out),
               std::invalid_argument);
  EXPECT_THROW(keyer.Key(cv::Mat(3, 4, CV_8UC4, cv::Scalar::all(9)), backdrop, out),
               std::invalid_argument);
  EXPECT_THROW(keyer.Key(plate, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), out),
               std::invalid_argument);
  // An empty backdrop is refused here because the composite needs one; the other outputs are keyed
  // with an empty one in the test above.
  EXPECT_THROW(keyer.Key(plate, cv::Mat(), out), std::invalid_argument);
}

}  // namespace

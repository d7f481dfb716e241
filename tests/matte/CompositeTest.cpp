#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>

#include <gtest/gtest.h>

#include "matte/Composite.h"
#include "matte/SoftKey.h"
#include "support/DifferenceRamp.h"
#include "support/TestImages.h"

namespace {

struct BlendCase {
  std::string name;
  int alpha;
  cv::Vec3b frame, background, expected;
};

TEST(CompositeOver, RoundsTheBlendToNearest) {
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

TEST(CompositeOver, RoundsToNearestForEveryAlphaFrameAndBackground) {
  // Frame values run along x, background values down y; the channels run the other ways too.
  cv::Mat frame(256, 256, CV_8UC3), background(256, 256, CV_8UC3);
  for (int y = 0; y < 256; ++y) {
    for (int x = 0; x < 256; ++x) {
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
        wrong += o[k] != std::lround((a * f[k] + (255 - a) * b[k]) / 255.0);
      }
    }
    EXPECT_EQ(wrong, 0) << "alpha " << a;
  }
}

// The plate composite by its rule in real numbers: the background where alpha is 0, else the
// frame with the plate's share swapped for the background's, rounded and clamped.
int OverPlate(int alpha, int frame, int plate, int background) {
  if (alpha == 0) return background;
  return std::clamp<long>(std::lround(frame + (255 - alpha) / 255.0 * (background - plate)), 0,
                          255);
}

TEST(CompositeOverPlate, FollowsItsRuleForEveryAlphaAndSize) {
  cv::RNG rng(20261231);
  for (const cv::Size size : {cv::Size(67, 5), cv::Size(19, 2), cv::Size(1, 1)}) {
    SCOPED_TRACE(cv::format("%dx%d", size.width, size.height));
    const cv::Mat frame = RandomPicture(size, rng), plate = RandomPicture(size, rng),
                  background = RandomPicture(size, rng);
    cv::Mat alpha = RandomPicture(size, rng, CV_8UC1);
    // Whole vectors plainly scene and plainly subject, which are copied rather than blended.
    alpha(cv::Rect(0, 0, std::min(32, size.width), 1)).setTo(0);
    alpha(cv::Rect(0, size.height - 1, std::min(16, size.width), 1)).setTo(255);
    cv::Mat out;
    CompositeOverPlate(frame, alpha, plate, background, out);
    int wrong = 0;
    for (int y = 0; y < size.height; ++y) {
      for (int k = 0; k < 3 * size.width; ++k) {
        wrong += out.ptr(y)[k] != OverPlate(alpha.ptr(y)[k / 3], frame.ptr(y)[k], plate.ptr(y)[k],
                                            background.ptr(y)[k]);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A frame whose partial pixels are exactly alpha·subject + (1 − alpha)·plate, for every alpha.
struct MixedEdge {
  cv::Mat subject, plate, alpha, frame;
};

MixedEdge MixEdge(cv::RNG& rng) {
  MixedEdge edge;
  const cv::Size size(256, 8);
  edge.subject = RandomPicture(size, rng);
  edge.plate = RandomPicture(size, rng);
  edge.alpha.create(size, CV_8UC1);
  for (int x = 0; x < size.width; ++x) edge.alpha.col(x).setTo(x);
  CompositeOver(edge.subject, edge.alpha, edge.plate, edge.frame);
  return edge;
}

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
  EXPECT_GT(cv::norm(plain, truth, cv::NORM_L1) / plain.total(), 20);
}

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
  EXPECT_LE(cv::norm(overlaid, composite, cv::NORM_INF), 1);
  // Where alpha is 0 the colours are the frame's own, not a division's leftovers.
  const cv::Rect scene(0, 0, 1, edge.frame.rows);
  EXPECT_TRUE(SameImage(colours(scene), edge.frame(scene)));
}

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
    const cv::Size chroma(c.halvedAcross ? (c.size.width + 1) / 2 : c.size.width,
                          c.halvedDown ? (c.size.height + 1) / 2 : c.size.height);
    auto planes = [&] {
      return YuvImage{RandomPicture(c.size, rng, CV_8UC1), RandomPicture(chroma, rng, CV_8UC1),
                      RandomPicture(chroma, rng, CV_8UC1)};
    };
    const YuvImage frame = planes(), plate = planes(), backdrop = planes();
    cv::Mat alpha = RandomPicture(c.size, rng, CV_8UC1);
    // The first two rows plainly scene, then plainly subject, for whole vectors of both planes.
    const cv::Rect top(0, 0, c.size.width, std::min(2, c.size.height));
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
        const int top = c.halvedDown ? 2 * y : y, left = c.halvedAcross ? 2 * x : x;
        const int bottom = c.halvedDown ? std::min(top + 1, c.size.height - 1) : top;
        const int right = c.halvedAcross ? std::min(left + 1, c.size.width - 1) : left;
        const int mean = (alpha.at<uchar>(top, left) + alpha.at<uchar>(top, right) +
                          alpha.at<uchar>(bottom, left) + alpha.at<uchar>(bottom, right) + 2) /
                         4;
        for (const auto& [frameChroma, plateChroma, backdropChroma, outChroma] :
             {std::tie(frame.u, plate.u, backdrop.u, out.u),
              std::tie(frame.v, plate.v, backdrop.v, out.v)}) {
          wrong +=
              at(outChroma, y, x) != OverPlate(mean, at(frameChroma, y, x), at(plateChroma, y, x),
                                               at(backdropChroma, y, x));
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(SoftOutputs, TransparentMatteAndCompositeCarryTheSoftAlpha) {
  const Ramp ramp = DifferenceRamp();
  cv::Mat alpha;
  SoftKeyAlpha(ramp.frame, ramp.plate, 100, 50, alpha);
  ASSERT_GT(cv::countNonZero((alpha > 0) & (alpha < 255)), 90);

  cv::Mat transparent, matte, channels[4];
  AttachAlpha(ramp.frame, alpha, ramp.plate, transparent);
  cv::split(transparent, channels);
  EXPECT_TRUE(SameImage(channels[3], alpha));
  MatteImage(alpha, matte);
  cv::split(matte, channels);
  for (int c = 0; c < 3; ++c) EXPECT_TRUE(SameImage(channels[c], alpha)) << "channel " << c;

  // Over white, the blue channel is the blend of the ramp and white by alpha.
  cv::Mat composite;
  CompositeOver(ramp.frame, alpha, cv::Mat(1, 256, CV_8UC3, cv::Scalar::all(255)), composite);
  for (int d = 0; d < 256; ++d) {
    const int a = alpha.at<uchar>(0, d);
    EXPECT_EQ(composite.at<cv::Vec3b>(0, d)[0], (a * d + (255 - a) * 255 + 127) / 255) << d;
  }
}

}  // namespace

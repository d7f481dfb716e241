/*
 * Holds two ways of keying with a hard threshold, alpha then composite and both in one call, to
 * the picture WindowProgramOutput builds with the window program's own functions. Each case makes
 * random pictures, sends the same three down every path and requires identical results.
 */
#include <gtest/gtest.h>

#include "app/Startup.h"
#include "keying/Keying.h"
#include "matte/Composite.h"
#include "matte/HardKey.h"
#include "support/TestImages.h"

namespace {

// What the window program shows for this frame: its key, then its background pasted under it.
cv::Mat WindowProgramOutput(const cv::Mat& frame, const cv::Mat& plate, const cv::Mat& background,
                            int threshold) {
  ImagePtr Model = Classic(plate);
  ImagePtr Image = Classic(frame);
  // The copy of the frame only gives this image its size and type; cvAbsDiff overwrites the
  // pixels.
  ImagePtr Difference = Classic(frame);
  ImagePtr Mask(cvCreateImage(cvGetSize(Image.get()), IPL_DEPTH_8U, 1));
  // CompositeBackground is passed no background, so this shared one has to be set before it runs.
  Background = Classic(background);
  cvAbsDiff(Model.get(), Image.get(), Difference.get());
  MaxOfChannels(Difference.get(), Mask.get());
  MakeKeyMask(Mask.get(), threshold);
  CompositeBackground(Image.get(), Mask.get());
  return AsMat(Image.get());
}

struct KeyCase {
  cv::Size size;
  int threshold;
  int spread;  // how far frame channels stray from the plate, to land on both sides of threshold
  bool region;
};

TEST(HardKey, CompositesExactlyAsTheWindowProgram) {
  // Thresholds 0 and 255 are the ends of the range: no 8-bit difference exceeds 255.
  const KeyCase cases[] = {
      {{641, 481}, 30, 40, false},  {{641, 481}, 0, 2, false},  {{641, 481}, 255, 255, false},
      {{640, 480}, 254, 255, true}, {{33, 2}, 100, 255, false}, {{17, 5}, 1, 3, true},
      {{7, 3}, 128, 140, true},     {{1, 1}, 0, 0, false},      {{1, 1}, 255, 255, false},
  };
  // One fixed seed serves the whole table, so inserting a case changes the pictures of those after
  // it.
  cv::RNG rng(20240611);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(cv::format("%dx%d, threshold %d", c.size.width, c.size.height, c.threshold));
    cv::Mat plate = RandomPicture(c.size, rng);
    cv::Mat frame = Disturbed(plate, c.spread, rng);
    cv::Mat background = RandomPicture(c.size, rng);
    if (c.region) {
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

}  // namespace

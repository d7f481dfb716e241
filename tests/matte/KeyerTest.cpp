/*
 * Checks the Keyer from end to end: a plate, a threshold, settings and an output kind go into the
 * constructor, and each call to Key turns a frame and a backdrop into a picture. The expected
 * pictures are built by hand from flat colours, so each pixel's fate follows from its distance to
 * the plate. The tests cover the three outputs, reuse of the output buffer, hole filling against
 * the plain hard key, and the arguments that must be refused.
 */
#include <stdexcept>

#include <gtest/gtest.h>

#include "matte/Backdrop.h"
#include "matte/KeySettings.h"
#include "matte/Keyer.h"
#include "support/TestImages.h"

namespace {

// foreground is what the one changed pixel should become, elsewhere what all the others should.
struct OutputCase {
  KeyOutput output;
  int type;
  cv::Scalar foreground, elsewhere;
};

TEST(Keyer, GivesEachOutputOfTheKey) {
  const cv::Scalar plateColour(100, 110, 160), moved(100, 110, 200), backdropColour(7, 200, 33);
  // The transparent output keeps the frame's colour under alpha 0 instead of blackening it, and
  // the matte has three channels, not one.
  const OutputCase cases[] = {
      {KeyOutput::Composite, CV_8UC3, moved, backdropColour},
      {KeyOutput::Transparent, CV_8UC4, {100, 110, 200, 255}, {100, 110, 160, 0}},
      {KeyOutput::Matte, CV_8UC3, cv::Scalar::all(255), cv::Scalar::all(0)},
  };
  const cv::Mat plate(3, 4, CV_8UC3, plateColour);
  cv::Mat frame = plate.clone();
  // Row 1, column 2, the pixel that Rect(2, 1, 1, 1) picks out below. Only red moves, from 160 to
  // 200, and that difference of 40 is past the threshold of 30.
  frame.at<cv::Vec3b>(1, 2) = cv::Vec3b(100, 110, 200);
  const cv::Mat backdrop = PlainColour(plate.size(), cv::Vec3b(7, 200, 33));
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.output));
    Keyer keyer(plate, cv::Mat(), 30, KeySettings::Hard(), c.output);
    // Only the composite reads the backdrop.
    const cv::Mat given = c.output == KeyOutput::Composite ? backdrop : cv::Mat();
    cv::Mat expected(plate.size(), c.type, c.elsewhere);
    expected(cv::Rect(2, 1, 1, 1)).setTo(c.foreground);

    cv::Mat keyed;
    keyer.Key(frame, given, keyed);
    // Remembered to show that the second call writes into the same memory.
    const uchar* buffer = keyed.data;
    EXPECT_TRUE(SameImage(keyed, expected));
    // The next frame reuses the buffer and leaves nothing of the last one behind.
    keyer.Key(plate, given, keyed);
    EXPECT_EQ(keyed.data, buffer);
    EXPECT_TRUE(SameImage(keyed, cv::Mat(plate.size(), c.type, c.elsewhere)));
  }
}

struct HoleCase {
  const char* name;
  int holeWindow;
  bool filled;
};

TEST(Keyer, TakesTheFusedHardKeyOnlyWhenNothingButTheThresholdDecides) {
  // A ring far from the plate around a hole a shade off it: within the threshold, above one and a
  // half times the weak share of it.
  const cv::Mat plate(7, 9, CV_8UC3, cv::Scalar::all(50));
  cv::Mat frame = plate.clone();
  // The order matters: the whole block is painted first and the hole over it, which leaves a ring
  // one pixel thick.
  frame(cv::Rect(1, 1, 7, 5)).setTo(cv::Scalar::all(150));
  const cv::Rect hole(2, 2, 5, 3);
  frame(hole).setTo(cv::Scalar::all(64));
  const cv::Mat backdrop = PlainColour(plate.size(), cv::Vec3b(7, 200, 33));
  const HoleCase cases[] = {
      {"the hard key leaves the hole", 0, false},
      {"filling holes is no hard key", 1, true},
  };
  for (const HoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeySettings settings = KeySettings::Hard();
    // The one setting that differs between the two cases, so any difference in the result comes
    // from it.
    settings.holeWindow = c.holeWindow;
    Keyer keyer(plate, cv::Mat(), 30, settings, KeyOutput::Composite);
    cv::Mat keyed;
    keyer.Key(frame, backdrop, keyed);
    cv::Mat expected = frame.clone();
    // The mask has a value for each channel, which works because the greys agree in all three. The
    // hole is 64 against 50, so it doesn't equal the plate and keeps the frame's pixels for now.
    backdrop.copyTo(expected, frame == plate);
    // The hole is 14 off the plate, within the threshold of 30, so the plain hard key shows the
    // backdrop there. When filled, it shows the frame's own 64.
    if (!c.filled) backdrop(hole).copyTo(expected(hole));
    EXPECT_TRUE(SameImage(keyed, expected));
  }
}

TEST(Keyer, RefusesWhatItCannotKey) {
  const cv::Mat plate(3, 4, CV_8UC3, cv::Scalar::all(9));
  // Both ends of the threshold's range, 0 and 255, are accepted; the values just outside, -1 and
  // 256, are refused below.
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

  // One valid Keyer serves the calls below, each of which spoils a single argument: the frame's
  // width, its channels, the backdrop's height, and then the backdrop itself.
  Keyer keyer(plate, cv::Mat(), 30, KeySettings::Hard(), KeyOutput::Composite);
  const cv::Mat backdrop(3, 4, CV_8UC3, cv::Scalar::all(0));
  cv::Mat out;
  EXPECT_THROW(keyer.Key(cv::Mat(3, 5, CV_8UC3, cv::Scalar::all(9)), backdrop, out),
               std::invalid_argument);
  EXPECT_THROW(keyer.Key(cv::Mat(3, 4, CV_8UC4, cv::Scalar::all(9)), backdrop, out),
               std::invalid_argument);
  EXPECT_THROW(keyer.Key(plate, cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), out),
               std::invalid_argument);
  // An empty backdrop is refused because this output is the composite; the other outputs are given
  // an empty one in the first test and work.
  EXPECT_THROW(keyer.Key(plate, cv::Mat(), out), std::invalid_argument);
}

}  // namespace

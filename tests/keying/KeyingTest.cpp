/*
 * Runs the keying steps on small synthetic images and compares the resulting pixels with known
 * values. KeyFrame chains difference, channel maximum, mask and composite, and the two KeyingRule
 * tests judge its output; the other tests call AccumulateModel and FitBackground directly.
 * Background is a global that outlives a test, so the tests that depend on it set or reset it
 * before calling code that reads it.
 */
#include "keying/Keying.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "app/Startup.h"
#include "support/TestImages.h"

namespace {

const cv::Scalar Grey(90, 120, 150);
const cv::Vec3b BackgroundColour(7, 200, 33);

// One frame through the per-frame steps, as the video run chains them.
cv::Mat KeyFrame(const IplImage* Model, IplImage* Image, int Threshold) {
  ImagePtr Difference(cvCloneImage(Image));
  // One channel only: the three channel differences of a pixel are reduced to their maximum here,
  // and the threshold is applied to that.
  ImagePtr Mask(cvCreateImage(cvGetSize(Image), IPL_DEPTH_8U, 1));
  cvAbsDiff(Model, Image, Difference.get());
  MaxOfChannels(Difference.get(), Mask.get());
  MakeKeyMask(Mask.get(), Threshold);
  // The result is written into Image itself, so a caller that still needs the frame must keep a
  // copy.
  CompositeBackground(Image, Mask.get());
  return AsMat(Image);
}

// Offsets are in BGR order. The largest absolute channel difference decides: at threshold 30, {0,
// 0, 30} becomes background while {0, 0, 31} keeps the frame's pixel.
struct RuleCase {
  std::string name;
  cv::Scalar offset;  // frame pixel minus model pixel, per channel
  int threshold;
  bool background;
};

TEST(KeyingRule, ReplacesExactlyThePixelsWithinTheThreshold) {
  const RuleCase cases[] = {
      {"unchanged pixel", {0, 0, 0}, 30, true},
      {"difference equal to T in one channel", {0, 0, 30}, 30, true},
      {"T + 1 in red alone", {0, 0, 31}, 30, false},
      {"T + 1 in green alone", {0, 31, 0}, 30, false},
      {"T + 1 in blue alone", {31, 0, 0}, 30, false},
      {"darker by T + 1", {0, -31, 0}, 30, false},
      {"T in every channel", {30, 30, 30}, 30, true},
      {"slider maximum, difference 150", {-90, 100, 150}, 150, true},
      {"slider maximum, difference 151", {0, 0, -151}, 150, false},
      {"slider minimum, difference 1", {1, -1, 1}, 1, true},
      {"slider minimum, difference 2", {0, 2, 0}, 1, false},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 4 x 3 frame equal to the model except at (2, 1).
    ImagePtr Model = MakeImage(4, 3, cv::Scalar(100, 110, 160));
    ImagePtr Image(cvCloneImage(Model.get()));
    const cv::Vec3b framePixel(100 + c.offset[0], 110 + c.offset[1], 160 + c.offset[2]);
    // The Mat shares Image's pixels, so this writes into Image. The row comes first: (1, 2) is x
    // 2, y 1.
    cv::cvarrToMat(Image.get()).at<cv::Vec3b>(1, 2) = framePixel;
    Background = MakeImage(4, 3, cv::Scalar(BackgroundColour));

    const cv::Mat output = KeyFrame(Model.get(), Image.get(), c.threshold);

    EXPECT_EQ(output.at<cv::Vec3b>(1, 2), c.background ? BackgroundColour : framePixel);
    // This pixel equals the model, so it must turn into background whatever the case does at (2,
    // 1).
    EXPECT_EQ(output.at<cv::Vec3b>(0, 0), BackgroundColour);
  }
}

TEST(KeyingRule, FrameEqualToModelGivesTheWholeBackground) {
  cv::Mat scene(48, 64, CV_8UC3), picture(48, 64, CV_8UC3);
  cv::randu(scene, 0, 256);
  cv::randu(picture, 0, 256);
  IplImage sceneHeader = cvIplImage(scene), pictureHeader = cvIplImage(picture);
  // The headers only point at the Mats' pixels. Clones give each ImagePtr an image of its own, and
  // let KeyFrame overwrite Image without touching Model.
  ImagePtr Image(cvCloneImage(&sceneHeader));
  ImagePtr Model(cvCloneImage(&sceneHeader));
  Background.reset(cvCloneImage(&pictureHeader));

  EXPECT_TRUE(SameImage(KeyFrame(Model.get(), Image.get(), 1), picture));
}

TEST(AccumulateModel, KeepsTheRunningMeanRoundedAtEachSample) {
  const cv::Vec3b A(10, 100, 250), B(30, 0, 6), C(200, 1, 91);
  // (A + B) / 2, then 2/3 of that + C / 3, each rounded to 8 bits.
  const cv::Vec3b expected[] = {A, {20, 50, 128}, {80, 34, 116}};
  // The white start must leave no trace: with SampleCount 0 the first frame replaces the model,
  // hence the expected A.
  ImagePtr Model = MakeImage(4, 3, cv::Scalar(255, 255, 255));
  int SampleCount = 0;
  int n = 0;
  for (const cv::Vec3b& frame : {A, B, C}) {
    ImagePtr Image = MakeImage(4, 3, cv::Scalar(frame));
    // AccumulateModel advances SampleCount itself; n counts apart to check it. For the last
    // channel of the third sample, 128 * 2/3 + 91 / 3 = 115.67 is stored as 116.
    AccumulateModel(Model.get(), Image.get(), SampleCount);
    EXPECT_EQ(SampleCount, n + 1);
    EXPECT_TRUE(SameImage(AsMat(Model.get()), cv::Mat(3, 4, CV_8UC3, cv::Scalar(expected[n]))))
        << "after sample " << n + 1 << ": " << AsMat(Model.get()).at<cv::Vec3b>(0, 0);
    ++n;
  }
}

TEST(FitBackground, StretchesTheRedFallbackToTheFrameSize) {
  Background.reset();
  EnsureBackground();
  ImagePtr frame = MakeImage(640, 480, cv::Scalar(1, 2, 3));

  FitBackground(frame.get());

  ASSERT_EQ(Background->width, 640);
  ASSERT_EQ(Background->height, 480);
  EXPECT_TRUE(
      SameImage(AsMat(Background.get()), cv::Mat(480, 640, CV_8UC3, cv::Scalar(0, 0, 255))));
}

TEST(FitBackground, RefusesFramesThatAreNotEightBitColour) {
  Background = MakeImage(4, 3, cv::Scalar(BackgroundColour));
  const IplImage* before = Background.get();
  ImagePtr grey = MakeImage(8, 6, cv::Scalar(5), 1);
  ImagePtr deep(cvCreateImage(cvSize(8, 6), IPL_DEPTH_16U, 3));

  EXPECT_THROW(FitBackground(grey.get()), std::invalid_argument);
  EXPECT_THROW(FitBackground(deep.get()), std::invalid_argument);
  // Comparing pointers shows that a refused frame leaves the very same image in place, not a
  // resized replacement.
  EXPECT_EQ(Background.get(), before);
}

}  // namespace

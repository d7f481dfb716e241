/*
 * Checks how the shared Background is filled from naranjos.jpg, and that EnsureBackground supplies
 * a red picture only when loading left it empty.
 */
#include "app/Startup.h"

#include <fstream>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "support/TestImages.h"

namespace {

// OpenCV orders the channels blue, green, red, so the last value is the red one.
const cv::Mat Red(100, 100, CV_8UC3, cv::Scalar(0, 0, 255));

TEST(Startup, GreyPictureLoadsAsThreeEqualChannels) {
  ScratchFolder folder;
  cv::Mat grey(30, 40, CV_8UC1);
  cv::randu(grey, 0, 256);
  // JPEG is lossy, so the planes are later compared with one another and not with this image.
  ASSERT_TRUE(cv::imwrite("naranjos.jpg", grey));

  LoadBackground();
  EnsureBackground();

  ASSERT_TRUE(Background);
  ASSERT_EQ(Background->nChannels, 3);
  ASSERT_EQ(Background->width, 40);
  cv::Mat planes[3];
  cv::split(AsMat(Background.get()), planes);
  EXPECT_TRUE(SameImage(planes[0], planes[1]));
  EXPECT_TRUE(SameImage(planes[0], planes[2]));
}

TEST(Startup, MissingOrBrokenPictureFallsBackToRed) {
  ScratchFolder folder;
  struct Case {
    const char* name;
    const char* content;  // null: no file at all
  };
  for (const Case& c :
       {Case{"missing", nullptr}, Case{"not a picture", "this is no JPEG"}, Case{"empty", ""}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("naranjos.jpg");
    if (c.content) std::ofstream("naranjos.jpg") << c.content;

    LoadBackground();
    // From the second case on, Background still holds the previous red picture, so a failed load
    // must also empty it.
    EXPECT_FALSE(Background);
    EnsureBackground();

    ASSERT_TRUE(Background);
    EXPECT_TRUE(SameImage(AsMat(Background.get()), Red));
  }
}

TEST(Startup, EnsureBackgroundKeepsALoadedPicture) {
  Background = MakeImage(8, 6, cv::Scalar(1, 2, 3));
  const IplImage* loaded = Background.get();
  EnsureBackground();
  EXPECT_EQ(Background.get(), loaded);
}

}  // namespace

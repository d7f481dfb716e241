// The guard pages the render's tables run under (support/GuardPages.cpp) are really there: a read
// one byte past an image faults, its last byte does not. Without this, a preload that silently
// failed to take would pass every table.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace {

TEST(GuardPages, AReadOneBytePastAnyImageFaultsAndItsLastByteDoesNot) {
  ASSERT_NE(cv::Mat::getDefaultAllocator(), cv::Mat::getStdAllocator())
      << "the guard pages were not preloaded";
  const cv::Size sizes[] = {{1, 1}, {7, 3}, {320, 240}, {1920, 1080}};
  for (const cv::Size size : sizes) {
    SCOPED_TRACE(testing::Message() << size);
    const cv::Mat image(size, CV_8UC3, cv::Scalar::all(9));
    const volatile uchar* end = image.dataend;

    EXPECT_EQ(end[-1], 9);
    EXPECT_DEATH(static_cast<void>(end[0]), "");
  }
}

}  // namespace

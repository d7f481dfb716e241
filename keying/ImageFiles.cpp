#include "keying/ImageFiles.h"

#include <opencv2/imgcodecs.hpp>

ImagePtr LoadImage(const std::string& path, int colourFlag) {
  const cv::Mat picture = cv::imread(path, colourFlag);
  if (picture.empty()) return nullptr;
  IplImage header = cvIplImage(picture);
  return ImagePtr(cvCloneImage(&header));
}

bool SaveImage(const std::string& path, const IplImage* image) {
  return cv::imwrite(path, cv::cvarrToMat(image));
}

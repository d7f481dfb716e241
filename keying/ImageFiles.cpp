#include "keying/ImageFiles.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <opencv2/imgcodecs.hpp>

ImagePtr LoadImage(const std::string& path, int colourFlag) {
  // Opening a named pipe or a device can wait forever, and imread warns on standard error about
  // a file it cannot open: only a readable regular file is handed to it.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || !std::ifstream(path).is_open())
    return nullptr;
  cv::Mat picture;
  try {
    picture = cv::imread(path, colourFlag);
  } catch (const cv::Exception&) {
    return nullptr;  // a header declaring more pixels than the library accepts
  }
  if (picture.empty()) return nullptr;
  IplImage header = cvIplImage(picture);
  return ImagePtr(cvCloneImage(&header));
}

bool SaveImage(const std::string& path, const IplImage* image) {
  return cv::imwrite(path, cv::cvarrToMat(image));
}

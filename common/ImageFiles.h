#pragma once
// Picture files, read and written through OpenCV's codecs but handed around as classic images.
// ReadPicture is the one guarded way both programs read a picture.

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

#include "common/Image.h"

// Why ReadPicture gave no picture.
enum class PictureFault {
  None,
  NotAFile,     // missing, a folder, a named pipe or a device
  Undecodable,  // unreadable, or not a picture the codecs know
  TooLarge,     // declares more than MaxPicturePixels, or more than the codecs accept
};

// More than any camera's photo. OpenCV's own limit is eight times this, which lets a few header
// bytes make it allocate gigabytes.
constexpr uint64_t MaxPicturePixels = uint64_t{1} << 27;

struct PictureRead {
  cv::Mat image;  // empty unless fault is None
  PictureFault fault = PictureFault::None;
};

// The picture at path as cv::imread reads it with flags (cv::ImreadModes). Only a damaged
// picture's decoder may print about it.
PictureRead ReadPicture(const std::string& path, int flags);

// Null when ReadPicture gives no picture. colourFlag as cv::imread takes it.
ImagePtr LoadImage(const std::string& path, int colourFlag);
// The format follows the file name's extension. False when the file could not be written.
bool SaveImage(const std::string& path, const IplImage* image);

#pragma once
// Picture files, read and written through OpenCV's codecs but handed around as classic images.

#include <string>

#include "keying/Image.h"

// Null when the path is no readable regular file (a pipe or a device counts as missing), or the
// file cannot be decoded. Only a damaged picture's decoder may print about it. colourFlag as
// cv::imread takes it.
ImagePtr LoadImage(const std::string& path, int colourFlag);
// The format follows the file name's extension. False when the file could not be written.
bool SaveImage(const std::string& path, const IplImage* image);

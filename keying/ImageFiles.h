#pragma once
// Picture files, read and written through OpenCV's codecs but handed around as classic images.

#include <string>

#include "keying/Image.h"

// Null when the file is missing or cannot be decoded. colourFlag as cv::imread takes it.
ImagePtr LoadImage(const std::string& path, int colourFlag);
// The format follows the file name's extension. False when the file could not be written.
bool SaveImage(const std::string& path, const IplImage* image);

#include "common/ImageFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include <opencv2/imgcodecs.hpp>

namespace {

using Bytes = std::vector<uchar>;

// n bytes from at, most significant first or last; 0 past the end.
uint32_t Big(const Bytes& bytes, size_t at, int n) {
  uint32_t value = 0;
  for (int i = 0; i < n; ++i) value = value << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
  return value;
}

uint32_t Little(const Bytes& bytes, size_t at, int n) {
  uint32_t value = 0;
  for (int i = n - 1; i >= 0; --i) value = value << 8 | (at + i < bytes.size() ? bytes[at + i] : 0);
  return value;
}

bool StartsWith(const Bytes& bytes, size_t at, const std::string& text) {
  return bytes.size() >= at + text.size() && std::equal(text.begin(), text.end(), &bytes[at]);
}

// The first two numbers of a portable anymap or float map header, width and height, read as
// OpenCV reads them: whatever byte follows a number ends it.
uint64_t NetpbmPixels(const Bytes& bytes) {
  uint64_t numbers[2] = {0, 0};
  size_t at = 2;
  for (uint64_t& number : numbers) {
    while (at < bytes.size() && !std::isdigit(bytes[at])) {
      if (bytes[at] == '#') {
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
        ++at;
      } else if (std::isspace(bytes[at])) {
        ++at;
      } else {
        return 0;  // which OpenCV refuses
      }
    }
    for (; at < bytes.size() && std::isdigit(bytes[at]); ++at) {
      number = std::min<uint64_t>(number * 10 + (bytes[at] - '0'), UINT32_MAX);
    }
    ++at;
  }
  return numbers[0] * numbers[1];
}

uint64_t JpegPixels(const Bytes& bytes) {
  for (size_t at = 2; at + 9 <= bytes.size() && bytes[at] == 0xFF;) {
    const uchar marker = bytes[at + 1];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return uint64_t{Big(bytes, at + 5, 2)} * Big(bytes, at + 7, 2);  // a frame header
    }
    // Fill bytes and markers without a length stand alone.
    const bool alone = marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
    at += alone ? (marker == 0xFF ? 1 : 2) : 2 + Big(bytes, at + 2, 2);
  }
  return 0;
}

uint64_t TiffPixels(const Bytes& bytes) {
  const bool little = bytes[0] == 'I';
  const auto read = [&](size_t at, int n) {
    return little ? Little(bytes, at, n) : Big(bytes, at, n);
  };
  const size_t directory = read(4, 4);
  uint64_t sides[2] = {0, 0};
  for (uint32_t entry = 0, count = read(directory, 2); entry < count; ++entry) {
    const size_t at = directory + 2 + 12 * size_t{entry};
    const uint32_t tag = read(at, 2);
    if (tag == 256 || tag == 257) sides[tag - 256] = read(at + 8, read(at + 2, 2) == 3 ? 2 : 4);
  }
  return sides[0] * sides[1];
}

// The pixels the header declares, for the formats whose decoder allocates the whole picture
// before it reads any: 0 when unknown, and OpenCV's own, higher limit applies.
uint64_t DeclaredPixels(const Bytes& bytes) {
  if (StartsWith(bytes, 0, "\x89PNG")) return uint64_t{Big(bytes, 16, 4)} * Big(bytes, 20, 4);
  if (StartsWith(bytes, 0, "\xFF\xD8")) return JpegPixels(bytes);
  if (StartsWith(bytes, 0, "BM")) {
    if (Little(bytes, 14, 4) == 12) return uint64_t{Little(bytes, 18, 2)} * Little(bytes, 20, 2);
    const auto side = [&](size_t at) { return std::abs(int64_t{int32_t(Little(bytes, at, 4))}); };
    return side(18) * side(22);
  }
  if (StartsWith(bytes, 0, std::string("II*\0", 4)) ||
      StartsWith(bytes, 0, std::string("MM\0*", 4))) {
    return TiffPixels(bytes);
  }
  if (StartsWith(bytes, 0, "\x59\xA6\x6A\x95"))
    return uint64_t{Big(bytes, 4, 4)} * Big(bytes, 8, 4);
  if (StartsWith(bytes, 0, "RIFF") && StartsWith(bytes, 8, "WEBPVP8X")) {
    return uint64_t{Little(bytes, 24, 3) + 1} * (Little(bytes, 27, 3) + 1);
  }
  if (bytes.size() > 2 && bytes[0] == 'P' &&
      std::string("123456Ff").find(bytes[1]) != std::string::npos) {
    return NetpbmPixels(bytes);
  }
  return 0;
}

}  // namespace

PictureRead ReadPicture(const std::string& path, int flags) {
  // Opening a named pipe or a device can wait forever: only a regular file is read.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return {{}, PictureFault::NotAFile};
  std::ifstream file(path, std::ios::binary);
  Bytes bytes(std::filesystem::file_size(path, error));
  if (error || bytes.empty() || !file.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    return {{}, PictureFault::Undecodable};
  }
  if (DeclaredPixels(bytes) > MaxPicturePixels) return {{}, PictureFault::TooLarge};
  PictureRead read;
  try {
    read.image = cv::imdecode(bytes, flags);
  } catch (const cv::Exception&) {
    // Beyond its own limit OpenCV refuses by throwing, before it allocates.
    return {{}, PictureFault::TooLarge};
  }
  if (read.image.empty()) read.fault = PictureFault::Undecodable;
  return read;
}

ImagePtr LoadImage(const std::string& path, int colourFlag) {
  const cv::Mat picture = ReadPicture(path, colourFlag).image;
  if (picture.empty()) return nullptr;
  IplImage header = cvIplImage(picture);
  return ImagePtr(cvCloneImage(&header));
}

bool SaveImage(const std::string& path, const IplImage* image) {
  return cv::imwrite(path, cv::cvarrToMat(image));
}

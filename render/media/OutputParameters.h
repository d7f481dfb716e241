#pragma once
// The settings of the video an output writes, settled from the source and the encoding before
// anything opens: pixel format, time base and colour tags. Nothing here touches a file or a codec's
// state, so these rules are tested by a table.

#include <string>
#include <vector>

struct Rational {
  int num = 0;
  int den = 1;
};

// How the source's pictures carry colour.
enum class ColourFamily { Yuv, Rgb, Gray };

struct SourceVideo {
  int width = 0;  // as the output shows it, turned upright
  int height = 0;
  ColourFamily family = ColourFamily::Yuv;
  bool fullRange = false;  // tagged full range, or in one of the deprecated full-range formats
  Rational frameRate;      // 0/1 when unknown
  Rational timeBase;       // the source's timestamps'
};

struct OutputRequest {
  std::string muxer;        // FFmpeg's name of the container ("mp4", "avi", "image2" …)
  std::string encoder;      // FFmpeg's name of the video encoder
  std::string pixelFormat;  // FFmpeg's name of the one the encoding prefers; may be empty
  bool alpha = false;       // frames come with alpha, to be kept
};

struct OutputParameters {
  std::string pixelFormat;  // what the encoder gets, by FFmpeg's name
  Rational timeBase;        // the encoder's
  // A YUV or grey output tags its range and follows the source's primaries and transfer; an RGB
  // one tags nothing.
  bool tagsColour = false;
  bool fullRange = false;    // the range tagged
  bool keepsMatrix = false;  // the source's YUV matrix is tagged; else none, as for RGB sources
  std::vector<std::string> notes;  // what the user should know, in Spanish
};

// Throws MediaError when FFmpeg has no video encoder of that name.
OutputParameters ChooseOutputParameters(const SourceVideo& source, const OutputRequest& request);

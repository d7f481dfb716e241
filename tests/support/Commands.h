#pragma once
// Running real programs from tests: the render itself, and Debian's ffmpeg and ffprobe to make
// and inspect clips.

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "common/YuvImage.h"

struct CommandResult {
  int status;  // the exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// The argument as one word for sh.
std::string Quoted(const std::string& text);
// Runs a command line through sh, standard input from /dev/null.
CommandResult RunShell(const std::string& command);
// The command line that starts program, behind the checker FONDILUX_TEST_WRAPPER names when it
// is set (scripts/test runs Valgrind's memcheck that way, which sees into FFmpeg).
std::string Checked(const std::string& program);

struct ClipOptions {
  double rate = 10;
  // Each frame's time in seconds, for a variable rate; empty: one frame every 1 / rate.
  std::vector<double> times;
  // A sine tone in this codec alongside (flac, pcm_s16le, ...); empty: silent.
  std::string soundCodec;
  // ffmpeg's options for the video: the codec and the pixel format it stores.
  std::string video = "-c:v ffv1 -pix_fmt bgr0";
};
// Writes the BGR frames through ffmpeg, losslessly unless the options' video says otherwise.
void WriteClip(const std::string& path, const std::vector<cv::Mat>& frames,
               const ClipOptions& options = {});
// The presentation times of a file's video frames, as ffprobe prints them.
std::vector<std::string> FrameTimes(const std::string& path);
// The video frames ffmpeg decodes from the file, or -1 when it meets any error on the way.
int DecodedFrames(const std::string& path);
// The frames of a lossless clip, decoded by ffmpeg into BGR (with alpha when asked).
std::vector<cv::Mat> DecodeFrames(const std::string& path, cv::Size size, bool alpha = false);
// The frames of a 4:2:0 clip in their own planes, as stored: no conversion on the way.
std::vector<YuvImage> DecodePlanes(const std::string& path, cv::Size size);

#pragma once
// What one invocation of fondilux-render asks for, parsed and checked once by the options.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

#include "matte/Backdrop.h"
#include "matte/KeyPlate.h"
#include "matte/KeySettings.h"

enum class PlateSource {
  Scene,        // --plate auto: the empty scene as frames spread over the whole input show it
  RunningMean,  // --plate-frames A-B
  File,         // --plate FILE: a picture, or a video whose frames are averaged
};

// --part K/N: the K-th of N equal runs of frames, counted from 1.
struct PartNumber {
  int index = 1;
  int count = 1;
};

// Frames of an input counted from 0, as --plate-frames counts them; both ends included.
struct FrameSpan {
  int64_t first = 0;
  int64_t last = 0;
};

enum class BackdropKind {
  Default,      // naranjos.jpg in the working folder, else plain red
  Picture,      // --background
  Video,        // --background-video
  Colour,       // --colour
  Transparent,  // --transparent: the key goes out as alpha
};

struct Settings {
  std::vector<std::string> inputs;
  std::optional<int> camera;  // --camera N: a live source instead of inputs
  std::string cameraSize;     // "1280x720"; empty for the camera's own
  std::string cameraRate;     // "30"; empty for the camera's own
  bool realtime = false;      // read files at their own pace, as a camera delivers frames
  std::string output;         // -o; empty when outputDirectory is used
  std::string outputDirectory;
  std::string format = "mkv";  // extension of the outputs in outputDirectory, without the dot

  // --start, --to or --duration: the part of each input that is keyed, in seconds from its first
  // frame; the end is left out.
  double start = 0;
  std::optional<double> end;
  // --frames A-B, or --part K/N once the frames are counted: only these frames are keyed, with
  // the times they have in the whole clip, so that parts join into what one run writes.
  std::optional<FrameSpan> frames;
  std::optional<PartNumber> part;
  bool join = false;  // --join: the inputs are parts, copied one after another into the output
  // --preview: one picture of the frame at this time, in seconds, instead of a video.
  std::optional<double> preview;

  PlateSource plateSource = PlateSource::Scene;
  int plateFirst = 0;  // --plate-frames, counted from 0, both ends included
  int plateLast = 0;
  // --plate-frames given as times ("0:00-0:03"): seconds from the first frame, both ends included.
  std::optional<std::pair<double, double>> plateTimes;
  std::string plateFile;
  double plateSeconds = LivePlateSeconds;
  std::string savePlate;
  bool plateOnly = false;  // build and save the plate, and key nothing

  BackdropKind backdrop = BackdropKind::Default;
  std::string backdropFile;     // the picture or the video
  cv::Vec3b colour = PlainRed;  // blue, green, red
  Fit fit = Fit::Cover;         // how a picture or video of another shape fills the frame

  int threshold = CleanThreshold;  // HardThreshold with --hard
  KeySettings key;  // the clean-up after the threshold; KeySettings::Hard() for --hard
  bool matte = false;
  std::string mask;  // --mask: a garbage matte picture; empty for none

  std::string codec;  // --codec: an FFmpeg encoder name; empty for the format's default
  std::optional<int> quality;
  bool audio = true;
  bool overwrite = false;
  bool quiet = false;
  std::string progress;  // --progress: where key=value progress goes; "-" standard output
  int threads = 0;       // 1: one thread for everything; 0: as this machine suits
};

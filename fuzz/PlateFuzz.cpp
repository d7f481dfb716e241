// A plate file, picture or video, for a small clip written once at the start. Refusing it with an
// InputError or a MediaError is a fine outcome; anything else escaping, a crash, a hang or
// gigabytes taken is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/videoio.hpp>

#include "fuzz/ScratchFile.h"
#include "render/Errors.h"
#include "render/PlatePass.h"
#include "render/media/FFmpegError.h"

namespace {

const cv::Size ClipSize(32, 24);
constexpr int ClipFrames = 3;
std::string Clip;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  QuietLibraryLogs();
  Clip = (ScratchFolder() / "clip.avi").string();
  cv::VideoWriter writer(Clip, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, ClipSize);
  for (int i = 0; i < ClipFrames; ++i)
    writer.write(cv::Mat(ClipSize, CV_8UC3, cv::Scalar::all(40 * i)));
  writer.release();
  if (!std::filesystem::exists(Clip)) {
    std::cerr << "could not write the input clip " << Clip << "\n";
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Settings settings;
  settings.plateSource = PlateSource::File;
  settings.plateFile = WriteScratchFile("plate", data, size);
  try {
    BuildPlate(settings, Clip, ClipFrames, Work{});
  } catch (const InputError&) {
  } catch (const MediaError&) {
  }
  return 0;
}

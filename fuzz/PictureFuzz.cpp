// A picture file as both programs read one: the window program's background and the render's
// --background. Refusing it is a fine outcome; crashing, hanging or taking gigabytes is not.

#include <cstddef>
#include <cstdint>

#include <opencv2/core/utils/logger.hpp>

#include "common/ImageFiles.h"
#include "fuzz/ScratchFile.h"
#include "render/BackdropSource.h"
#include "render/Errors.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = WriteScratchFile("picture", data, size);
  LoadImage(path, 1);
  LoadImage(path, 0);

  Settings settings;
  settings.backdrop = BackdropKind::Picture;
  settings.backdropFile = path;
  try {
    MakeBackdrop(settings, cv::Size(32, 24));
  } catch (const InputError&) {
  }
  return 0;
}

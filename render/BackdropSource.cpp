/*
 * Turns the backdrop settings into an object that hands out one BGR picture per output frame.
 * MakeBackdrop chooses between a still picture, fitted once when it is built, and a video, read
 * and fitted anew at each Next. PlanarBackdrop sits on top of either kind and converts what Next
 * returns, asking Still whether its first conversion can be kept.
 */
#include "render/BackdropSource.h"

#include <filesystem>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "common/ImageFiles.h"
#include "matte/Backdrop.h"
#include "render/Errors.h"
#include "render/media/FFmpegError.h"
#include "render/media/Formats.h"
#include "render/media/InputFile.h"

namespace {

// As the window program: this picture in the working folder, else plain red.
constexpr const char* DefaultPicture = "naranjos.jpg";

class StillBackdrop : public BackdropSource {
 public:
  explicit StillBackdrop(cv::Mat picture) : picture_(std::move(picture)) {}
  const cv::Mat& Next() override { return picture_; }
  bool Still() const override { return true; }

 private:
  cv::Mat picture_;
};

// Another video, frame by frame, started again from the beginning when it ends first.
class VideoBackdrop : public BackdropSource {
 public:
  VideoBackdrop(std::string path, cv::Size size, Fit fit)
      : path_(std::move(path)), size_(size), fit_(fit) {
    // Opened here so that an unreadable video fails while the backdrop is being made, not at the
    // first keyed frame.
    Open();
  }

  // The reference is to fitted_, which the next call replaces: use or copy the picture before
  // asking again.
  const cv::Mat& Next() override {
    if (!source_->Read(frame_)) {
      Open();
      if (!source_->Read(frame_)) throw NoFrames();
    }
    fitted_ = FitPicture(frame_.image, size_, fit_);
    return fitted_;
  }
  bool Still() const override { return false; }
  // Wraps round as Next does, without fitting anything. The Skip after Open passes the frame this
  // turn of the loop counts: to pass 5 frames of a 3-frame clip it skips 0, 1, 2, reopens, skips 0
  // and 1, and Next then gives frame 2.
  void Pass(int64_t frames) override {
    for (int64_t frame = 0; frame < frames; ++frame) {
      if (source_->Skip()) continue;
      Open();
      if (!source_->Skip()) throw NoFrames();
    }
  }

 private:
  InputError NoFrames() const {
    return InputError("El vídeo de fondo «" + path_ + "» no tiene fotogramas legibles.");
  }
  void Open() {
    try {
      source_ = std::make_unique<InputFile>(path_);
    } catch (const MediaError& error) {
      // Rethrown as InputError so that the message says the background video is at fault, not the
      // clip being keyed.
      throw InputError(std::string("Vídeo de fondo: ") + error.what());
    }
  }

  std::string path_;
  cv::Size size_;
  Fit fit_;
  std::unique_ptr<InputFile> source_;
  VideoFrame frame_;
  cv::Mat fitted_;
};

// Why a background picture could not be read, with the remedy where there is one.
std::string UnreadablePicture(const std::string& path) {
  // The error_code overload does not throw, so no filesystem_error can take the place of the
  // message being built.
  std::error_code error;
  if (!std::filesystem::exists(path, error)) {
    return "La imagen de fondo «" + path + "» no existe.";
  }
  const std::string extension = Extension(path);
  for (const char* video : {"mp4", "mkv", "mov", "webm", "avi", "m4v", "mpg", "ts"}) {
    if (extension == video) {
      return "«" + path + "» es un vídeo: para un vídeo de fondo, use --background-video «" + path +
             "».";
    }
  }
  return "No se puede leer la imagen de fondo «" + path + "»: no es una imagen que se pueda abrir.";
}

}  // namespace

std::unique_ptr<BackdropSource> MakeBackdrop(const Settings& settings, cv::Size frameSize) {
  if (settings.matte) return nullptr;
  switch (settings.backdrop) {
    case BackdropKind::Transparent:
      return nullptr;
    case BackdropKind::Colour:
      return std::make_unique<StillBackdrop>(PlainColour(frameSize, settings.colour));
    case BackdropKind::Video:
      return std::make_unique<VideoBackdrop>(settings.backdropFile, frameSize, settings.fit);
    case BackdropKind::Picture: {
      const PictureRead picture = ReadPicture(settings.backdropFile, cv::IMREAD_COLOR);
      if (picture.fault == PictureFault::TooLarge) {
        throw InputError("La imagen de fondo «" + settings.backdropFile +
                         "» declara más píxeles de los que se pueden leer.");
      }
      if (picture.image.empty()) throw InputError(UnreadablePicture(settings.backdropFile));
      return std::make_unique<StillBackdrop>(FitPicture(picture.image, frameSize, settings.fit));
    }
    case BackdropKind::Default:
      break;
  }
  // Nobody asked for this picture by name, so failing to read it means plain red, where a named
  // one throws.
  const cv::Mat picture = ReadPicture(DefaultPicture, cv::IMREAD_COLOR).image;
  if (picture.empty()) return std::make_unique<StillBackdrop>(PlainColour(frameSize, PlainRed));
  return std::make_unique<StillBackdrop>(FitPicture(picture, frameSize, settings.fit));
}

std::unique_ptr<BackdropSource> MakeStillBackdrop(cv::Mat picture) {
  return std::make_unique<StillBackdrop>(std::move(picture));
}

// Keeps a reference to backdrop, which must outlive this object.
PlanarBackdrop::PlanarBackdrop(BackdropSource& backdrop, const YuvLayout& layout, cv::Size size)
    : backdrop_(backdrop), converter_(layout, size) {}

const YuvImage& PlanarBackdrop::Next() {
  // A still backdrop is converted only while planes_ is empty; a moving one advances by one frame
  // per call.
  if (planes_.Empty() || !backdrop_.Still()) converter_.Convert(backdrop_.Next(), planes_);
  return planes_;
}

bool DefaultPictureThere() {
  return ReadPicture(DefaultPicture, cv::IMREAD_COLOR).fault == PictureFault::None;
}

#include "frei0r/PlateKeyFilter.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

#include <opencv2/imgproc.hpp>

#include "common/ImageFiles.h"
#include "matte/Backdrop.h"
#include "matte/KeyPlate.h"
#include "matte/KeySettings.h"

namespace {

// A host gives no frame rate; the live mode's guess when a camera does not say.
constexpr double AssumedFrameRate = 30;

double Clamped(double value) {
  return std::clamp(value, 0.0, 1.0);
}

// The host's 0..1 as one of 0..most.
int Scaled(double value, int most) {
  return static_cast<int>(std::lround(value * most));
}

std::string SizeText(cv::Size size) {
  return std::to_string(size.width) + "×" + std::to_string(size.height);
}

// The host's log is its standard error; a frame passed through untouched says no more.
void Report(const std::string& message) {
  std::cerr << "fondilux: " << message << " Los fotogramas pasan sin cambios.\n";
}

// A NaN from the host changes nothing.
void Store(double value, double& stored, bool& stale) {
  if (std::isnan(value)) return;
  value = Clamped(value);
  if (value == stored) return;
  stored = value;
  stale = true;
}

// Within a pixel of rounding: a plate saved at the project's size and a preview at a fraction of it
// (MLT's scaled preview) have the same shape.
bool SameShape(cv::Size a, cv::Size b) {
  return std::abs(int64_t{a.height} * b.width - int64_t{b.height} * a.width) <=
         std::max(a.width, b.width);
}

// A picture the frames' shape brought to their size.
cv::Mat ToSize(const cv::Mat& picture, cv::Size size) {
  if (picture.size() == size) return picture;
  cv::Mat scaled;
  cv::resize(picture, scaled, size, 0, 0,
             size.area() < picture.size().area() ? cv::INTER_AREA : cv::INTER_LINEAR);
  return scaled;
}

}  // namespace

PlateKeyFilter::PlateKeyFilter(unsigned width, unsigned height) {
  if (width == 0 || height == 0 || uint64_t{width} * height > MaxPicturePixels) {
    throw std::invalid_argument("El tamaño de los fotogramas no es válido.");
  }
  size_ = cv::Size(static_cast<int>(width), static_cast<int>(height));
  // The key's own defaults, as the render takes them, so that the same clip keys the same with
  // neither given a setting.
  const KeySettings key;
  threshold_ = static_cast<double>(CleanThreshold) / MaxThreshold;
  softness_ = static_cast<double>(key.softness) / MaxThreshold;
  noiseAware_ = key.noiseAware ? 1 : 0;
  despeckle_ = static_cast<double>(key.despeckle) / MaxDespeckle;
  refine_ = static_cast<double>(key.refine) / MaxRefine;
  output_ = 0;
  learnFrames_ = LivePlateSeconds * AssumedFrameRate / MaxLearnFrames;
  solveEdges_ = key.solveEdges ? 1 : 0;
  colour_ = {PlainRed[2] / 255.0f, PlainRed[1] / 255.0f, PlainRed[0] / 255.0f};
}

void PlateKeyFilter::SetParameter(int index, const void* value) {
  if (FilterParameters[index].type == F0R_PARAM_DOUBLE) {
    const double given = *static_cast<const double*>(value);
    // Once: a host may set the same value before every frame.
    if ((given < 0 || given > 1) && !toldOutOfRange_) {
      toldOutOfRange_ = true;
      std::cerr << "fondilux: " << FilterParameters[index].name << " va de 0 a 1: " << given
                << " se toma como " << Clamped(given) << ".\n";
    }
  }
  switch (index) {
    case PlateParameter: {
      const char* const text = *static_cast<const f0r_param_string*>(value);
      const std::string file = text ? text : "";
      if (file != plateFile_) {
        plateFile_ = file;
        plateStale_ = true;
      }
      return;
    }
    case ThresholdParameter:
      return Store(*static_cast<const double*>(value), threshold_, keyerStale_);
    case SoftnessParameter:
      return Store(*static_cast<const double*>(value), softness_, keyerStale_);
    case NoiseAwareParameter:
      return Store(*static_cast<const double*>(value), noiseAware_, keyerStale_);
    case DespeckleParameter:
      return Store(*static_cast<const double*>(value), despeckle_, keyerStale_);
    case RefineParameter:
      return Store(*static_cast<const double*>(value), refine_, keyerStale_);
    case OutputParameter:
      return Store(*static_cast<const double*>(value), output_, keyerStale_);
    case LearnFramesParameter:
      return Store(*static_cast<const double*>(value), learnFrames_, plateStale_);
    case SolveEdgesParameter:
      return Store(*static_cast<const double*>(value), solveEdges_, keyerStale_);
    case ColourParameter: {
      const auto& colour = *static_cast<const f0r_param_color_t*>(value);
      double r = colour_.r, g = colour_.g, b = colour_.b;
      Store(colour.r, r, keyerStale_);
      Store(colour.g, g, keyerStale_);
      Store(colour.b, b, keyerStale_);
      colour_ = {static_cast<float>(r), static_cast<float>(g), static_cast<float>(b)};
      return;
    }
    default:
      return;
  }
}

void PlateKeyFilter::GetParameter(int index, void* value) const {
  switch (index) {
    case PlateParameter:
      // frei0r hands out the instance's own copy; the host must not change it.
      *static_cast<f0r_param_string*>(value) = const_cast<char*>(plateFile_.c_str());
      return;
    case ThresholdParameter:
      *static_cast<double*>(value) = threshold_;
      return;
    case SoftnessParameter:
      *static_cast<double*>(value) = softness_;
      return;
    case NoiseAwareParameter:
      *static_cast<double*>(value) = noiseAware_;
      return;
    case DespeckleParameter:
      *static_cast<double*>(value) = despeckle_;
      return;
    case RefineParameter:
      *static_cast<double*>(value) = refine_;
      return;
    case OutputParameter:
      *static_cast<double*>(value) = output_;
      return;
    case ColourParameter:
      *static_cast<f0r_param_color_t*>(value) = colour_;
      return;
    case LearnFramesParameter:
      *static_cast<double*>(value) = learnFrames_;
      return;
    case SolveEdgesParameter:
      *static_cast<double*>(value) = solveEdges_;
      return;
    default:
      return;
  }
}

void PlateKeyFilter::Update(double time, const uint32_t* in, uint32_t* out) {
  // Hosts count time in their own units (ffmpeg in milliseconds, others in seconds), so only a
  // frame at or before the last one's time is known to be a seek. After a jump forward, the
  // frames before still count only where a pixel kept its colour.
  if (keyer_ && (!lastTime_ || time <= *lastTime_)) keyer_->Forget();
  lastTime_ = time;
  // cv::Mat takes no pointer to const; the input is only read.
  const cv::Mat input(size_, CV_8UC4, const_cast<uint32_t*>(in));
  cv::Mat output(size_, CV_8UC4, out);
  try {
    if (Key(input, output)) return;
  } catch (const std::exception& error) {
    // A key that fails once is not stopped there: the next frame tries again.
    keyerStale_ = true;
    std::cerr << "fondilux: " << error.what() << "\n";
  }
  if (in != out) input.copyTo(output);
}

bool PlateKeyFilter::Key(const cv::Mat& input, cv::Mat& output) {
  if (plateStale_) FindPlate();
  cv::cvtColor(input, frame_, cv::COLOR_RGBA2BGR);
  if (learning_) Learn();
  if (plate_.empty()) return false;
  if (keyerStale_) PrepareKeyer();
  keyer_->Key(frame_, backdrop_, keyed_);
  // output keeps its size and type, so the conversion writes into the host's buffer.
  cv::cvtColor(
      keyed_, output,
      keyer_->Output() == KeyOutput::Transparent ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);
  return true;
}

void PlateKeyFilter::FindPlate() {
  plateStale_ = false;
  keyerStale_ = true;
  plate_.release();
  noise_.release();
  looks_.clear();
  samples_.clear();
  learning_ = plateFile_.empty();
  if (learning_) {
    const int frames = std::max(1, Scaled(learnFrames_, MaxLearnFrames));
    wanted_ = PlateSampleIndices(frames, MedianPlateSamples);
    learnt_ = 0;
    return;
  }
  KeyPlate plate;
  try {
    plate = LoadPlate(plateFile_);
  } catch (const PlateFileError& error) {
    Report(error.what());
    return;
  }
  if (!SameShape(plate.image.size(), size_)) {
    Report("La placa «" + plateFile_ + "» mide " + SizeText(plate.image.size()) +
           " y los fotogramas miden " + SizeText(size_) +
           "; deben tener la misma forma, aunque no el mismo tamaño.");
    return;
  }
  plate_ = ToSize(plate.image, size_);
  // Without a noise map every pixel keys at the threshold; without looks, against the plate alone.
  if (!plate.noise.empty()) noise_ = ToSize(plate.noise, size_);
  for (const cv::Mat& look : plate.looks) looks_.push_back(ToSize(look, size_));
}

void PlateKeyFilter::Learn() {
  if (learnt_ == wanted_[samples_.size()]) samples_.push_back(frame_.clone());
  ++learnt_;
  if (samples_.size() < wanted_.size()) return;
  learning_ = false;
  // Measured whether or not the key is noise-aware now, so that turning it on needs no new plate.
  KeyPlate plate = PlateFromMedian(std::move(samples_), /*measureNoise=*/true);
  plate_ = std::move(plate.image);
  noise_ = std::move(plate.noise);
  samples_.clear();
}

void PlateKeyFilter::PrepareKeyer() {
  KeySettings key;
  key.softness = Scaled(softness_, MaxThreshold);
  key.noiseAware = noiseAware_ >= 0.5;
  key.despeckle = Scaled(despeckle_, MaxDespeckle);
  key.refine = Scaled(refine_, MaxRefine);
  key.solveEdges = solveEdges_ >= 0.5;
  const KeyOutput outputs[] = {KeyOutput::Transparent, KeyOutput::Matte, KeyOutput::Composite};
  const KeyOutput output = outputs[Scaled(output_, 2)];
  keyer_.emplace(plate_, noise_, Scaled(threshold_, MaxThreshold), key, output);
  keyer_->KnowLooks(looks_);
  backdrop_ = output == KeyOutput::Composite
                  ? PlainColour(size_, cv::Vec3b(cv::saturate_cast<uchar>(colour_.b * 255.0f),
                                                 cv::saturate_cast<uchar>(colour_.g * 255.0f),
                                                 cv::saturate_cast<uchar>(colour_.r * 255.0f)))
                  : cv::Mat();
  keyerStale_ = false;
}

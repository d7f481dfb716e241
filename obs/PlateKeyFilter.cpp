/*
 * Keys video frames in place against a plate, and keeps plate, picture and settings current
 * without making the video thread wait. A request raises a counter and queues a job; the job
 * leaves its result in handed_ under the mutex, unless a newer request has made its number stale.
 * Each Process call first takes what was handed over, then samples or keys the frame, then
 * publishes the status and a copy of the plate for saving. Keying itself reads the video thread's
 * own copies, such as applied_ and plate_, with the mutex already released.
 */
#include "obs/PlateKeyFilter.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>

#include <opencv2/imgcodecs.hpp>

#include "common/ImageFiles.h"
#include "obs/FrameConversion.h"

namespace {

// What a capture counts for a frame whose time does not move on (a looping clip's first frame).
constexpr double AssumedFrameSeconds = 1.0 / 30;
// A longer gap between two frames is a pause of the source, not time the scene was seen.
constexpr double LongestFrameSeconds = 1;
// How far before and after a sample the capture looks for someone who barely moves, as the
// render's plate pass looks at a clip.
constexpr double StillSeconds = 0.5;

std::string SizeText(cv::Size size) {
  return std::to_string(size.width) + "×" + std::to_string(size.height);
}

std::string FormatName(video_format format) {
  return get_video_format_name(format);
}

// The format, and the width where only the width stands in the way.
std::string FrameName(const obs_source_frame& frame) {
  const bool packed = frame.format == VIDEO_FORMAT_YUY2 || frame.format == VIDEO_FORMAT_UYVY;
  return FormatName(frame.format) + (packed ? " " + std::to_string(frame.width) + " px" : "");
}

// The locale's text for why a plate file cannot serve; %1 is the file at fault.
const char* FaultText(PlateFault fault) {
  switch (fault) {
    case PlateFault::Missing:
      return "Plate.Missing";
    case PlateFault::TooLarge:
    case PlateFault::NotAPicture:
      return "Plate.Unreadable";
    case PlateFault::BadNoise:
      return "Plate.BadNoise";
    case PlateFault::BadLooks:
      return "Plate.BadLooks";
  }
  return "Plate.Unreadable";
}

}  // namespace

// The first status already goes through host_.text, so the host must come with that function set.
PlateKeyFilter::PlateKeyFilter(FilterHost host) : host_(std::move(host)) {
  status_ = Text("Status.Waiting");
}

std::string PlateKeyFilter::Text(const char* key, const std::vector<std::string>& values) const {
  std::string text = host_.text(key);
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string mark = "%" + std::to_string(i + 1);
    // The search goes on past the value just put in; otherwise a path that itself contains %1
    // would be replaced for ever.
    for (size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + values[i].size())) {
      text.replace(at, mark.size(), values[i]);
    }
  }
  return text;
}

void PlateKeyFilter::Update(const FilterSettings& settings) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Any change of a setting comes through here, so the path is compared first: moving the
  // threshold does not read the file again. An emptied path leaves the plate in use.
  if (!settings.plateFile.empty() && settings.plateFile != requestedPlateFile_) {
    requestedPlateFile_ = settings.plateFile;
    plateLoading_ = true;
    worker_.Post(
        [this, request = ++plateRequest_, path = settings.plateFile] { Load(request, path); });
  }
  if (settings.background == BackgroundChoice::Picture && settings.picture != requestedPicture_) {
    requestedPicture_ = settings.picture;
    worker_.Post([this, request = ++pictureRequest_, path = settings.picture] {
      LoadPicture(request, path);
    });
  }
  settings_ = settings;
  // The video thread compares this with appliedVersion_. They start at 1 and 0, so even the first
  // frame takes the settings.
  ++settingsVersion_;
}

void PlateKeyFilter::Capture() {
  const std::lock_guard<std::mutex> lock(mutex_);
  // File loads and captures share this counter, so a Load or Learn still under way now fails the
  // test in HandOver.
  ++plateRequest_;
  captureAsked_ = true;
  plateLoading_ = false;  // a file still being read is dropped when it comes
  saveNote_.clear();
}

void PlateKeyFilter::SavePlate(const std::string& path) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Publish fills current_, so a plate can be saved only after a frame has been processed with it.
  if (!current_) {
    saveNote_ = Text("Save.NoPlate");
    return;
  }
  if (path.empty()) {
    saveNote_ = Text("Save.NoPath");
    return;
  }
  // The job holds its own Plate and can still write it after the video thread has dropped or
  // replaced plate_.
  worker_.Post([this, plate = *current_, path] {
    bool saved = true;
    try {
      std::error_code ignored;
      // An error here is ignored because imwrite then fails too, and that is what gets told.
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
      for (const PlatePicture& picture : PlatePictures(plate.key, path)) {
        if (picture.image.empty()) {
          // A side file left from an older plate would be read with this one.
          std::filesystem::remove(picture.path, ignored);
        } else if (!cv::imwrite(picture.path, picture.image)) {
          saved = false;
          break;
        }
      }
    } catch (const cv::Exception&) {
      saved = false;
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      saveNote_ = Text(saved ? "Save.Done" : "Save.Failed", {path});
      if (saved) {
        // Counts the path as already requested, so the Update that plateSaved leads to does not
        // read back the file just written.
        requestedPlateFile_ = path;
        handed_.savedAs = path;
      }
    }
    // Both calls come after the lock's block: Status and Update take this same mutex, which is not
    // recursive.
    if (saved) host_.plateSaved(path);
    host_.statusChanged();
  });
}

std::string PlateKeyFilter::Status() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  // The note of a save stays below the status until another save replaces it or Capture clears it.
  return saveNote_.empty() ? status_ : status_ + "\n" + saveNote_;
}

void PlateKeyFilter::Load(uint64_t request, const std::string& path) {
  Handed handed;
  try {
    handed.plate = Plate{LoadPlate(path), path};
  } catch (const PlateFileError& error) {
    // A failure travels through HandOver as a plate does, so the problem of a superseded file is
    // dropped as well.
    handed.plateProblem = Text(FaultText(error.Fault()), {error.Path()});
    blog(LOG_WARNING, "[fondilux-obs] %s", handed.plateProblem->c_str());
  }
  HandOver(request, std::move(handed));
}

void PlateKeyFilter::LoadPicture(uint64_t request, const std::string& path) {
  const PictureRead picture = ReadPicture(path, cv::IMREAD_COLOR);
  const std::lock_guard<std::mutex> lock(mutex_);
  if (request != pictureRequest_) return;
  // An empty image is handed over too: it replaces the former picture, and Keying then falls back
  // to the plain colour.
  handed_.picture = picture.image;
  if (picture.image.empty()) {
    blog(LOG_WARNING, "[fondilux-obs] %s", Text("Status.Picture", {path}).c_str());
  }
}

void PlateKeyFilter::Learn(uint64_t request, std::vector<cv::Mat> samples, double seconds) {
  Handed handed;
  try {
    // As the render learns a clip's plate: where the scene never stands still, its looks too,
    // each coming back as a camera's must.
    const int span =
        std::max(1, static_cast<int>(std::lround(StillSeconds * MedianPlateSamples / seconds)));
    const std::vector<cv::Mat> motion = MotionAmongSamples(samples, span);
    // The samples are given away here, so motion has to be worked out before.
    handed.plate =
        Plate{PlateFromScene(std::move(samples), motion, true, true, LiveLookVisits).plate, ""};
  } catch (const std::exception& error) {
    // Handing over the problem is also what ends learning_; without it the status would stay at
    // learning.
    handed.plateProblem = error.what();
  }
  HandOver(request, std::move(handed));
}

void PlateKeyFilter::HandOver(uint64_t request, Handed handed) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // If a file load is request 4 and a capture then takes 5, the load's result arrives with 4 and
    // changes nothing.
    if (request != plateRequest_) return;
    plateLoading_ = false;
    // Both are assigned, so a problem not yet taken cannot end up beside a newer plate.
    handed_.plate = std::move(handed.plate);
    handed_.plateProblem = std::move(handed.plateProblem);
  }
  host_.statusChanged();
}

obs_source_frame* PlateKeyFilter::Process(obs_source_frame* frame) {
  if (!frame) return frame;
  std::string status;
  try {
    TakeWhatIsHanded();
    status = Keying(*frame);
  } catch (const std::exception& error) {
    // A key that fails once is tried again from scratch on the next frame.
    keyer_.reset();
    status = Text("Status.Failed", {error.what()});
    if (told_.insert(status).second) blog(LOG_WARNING, "[fondilux-obs] %s", status.c_str());
  }
  Publish(status);
  return frame;
}

void PlateKeyFilter::TakeWhatIsHanded() {
  // Whatever is not taken now is taken at a later frame.
  const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (appliedVersion_ != settingsVersion_) {
    appliedVersion_ = settingsVersion_;
    applied_ = settings_;
    // The keyer is built from the threshold, the key settings and the background, so new settings
    // need a new one.
    keyer_.reset();
  }
  // A newer request (a capture, a file) supersedes a capture under way.
  if ((capturing_ || learning_) && captureRequest_ != plateRequest_) {
    capturing_ = learning_ = false;
    samples_.clear();
  }
  if (captureAsked_) {
    captureAsked_ = false;
    capturing_ = true;
    // Learn carries this number to HandOver; a file chosen in the meantime raises plateRequest_
    // and wins.
    captureRequest_ = plateRequest_;
    captured_ = 0;
    lastTimestamp_.reset();
    samples_.clear();
  }
  if (handed_.plate || handed_.plateProblem) {
    // After a failure the handed plate is empty, so the former plate goes too and frames pass
    // through. The resets below matter: a moved-from optional still holds a value and would be
    // taken again at the next frame.
    plate_ = std::move(handed_.plate);
    plateProblem_ = handed_.plateProblem.value_or("");
    handed_.plate.reset();
    handed_.plateProblem.reset();
    learning_ = false;
    keyer_.reset();
  }
  if (handed_.savedAs && plate_) plate_->path = *handed_.savedAs;
  handed_.savedAs.reset();
  if (handed_.picture) {
    picture_ = *handed_.picture;
    pictureUnreadable_ = picture_.empty();
    handed_.picture.reset();
    keyer_.reset();
  }
  loading_ = plateLoading_;
}

void PlateKeyFilter::Publish(const std::string& status) {
  bool changed = false;
  {
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    // Nothing is lost by leaving: status_ keeps its old text, so the next frame still finds the
    // difference.
    if (!lock.owns_lock()) return;
    changed = status != status_;
    status_ = status;
    current_ = plate_;
  }
  if (changed) host_.statusChanged();
}

std::string PlateKeyFilter::Keying(obs_source_frame& frame) {
  if (!Convertible(frame)) {
    const std::string status = Text("Status.Format", {FrameName(frame)});
    if (told_.insert(status).second) blog(LOG_WARNING, "[fondilux-obs] %s", status.c_str());
    return status;
  }
  const cv::Size size(static_cast<int>(frame.width), static_cast<int>(frame.height));
  if (size != size_) {
    // At the first frame size_ is still 0×0, so a plate loaded earlier is kept and only has to
    // pass the size test below. A later change, say from 1280×720 to 1920×1080, drops the plate
    // and any capture under way.
    if ((plate_ || capturing_) && !size_.empty()) {
      plateProblem_ = Text("Status.SizeChanged", {SizeText(size_), SizeText(size)});
      blog(LOG_INFO, "[fondilux-obs] %s", plateProblem_.c_str());
      plate_.reset();
      capturing_ = false;
      samples_.clear();
    }
    size_ = size;
    keyer_.reset();
  }
  if (plate_ && plate_->key.image.size() != size) {
    plateProblem_ = Text("Status.PlateSize",
                         {plate_->path, SizeText(plate_->key.image.size()), SizeText(size)});
    blog(LOG_WARNING, "[fondilux-obs] %s", plateProblem_.c_str());
    plate_.reset();
  }

  // A frame that is neither sampled nor keyed is not converted.
  if (capturing_ || plate_) ReadBgr(frame, bgr_);
  std::string capture;
  // Uses bgr_, read before WriteKeyed changes the planes, so a capture made while an older plate
  // is keying still samples the source's own picture.
  if (capturing_) capture = Sample(frame);
  if (!plate_) {
    if (!capture.empty()) return capture;
    // Work under way is told before plateProblem_, which may still speak of the plate being
    // replaced.
    if (learning_) return Text("Status.Learning");
    if (loading_) return Text("Status.Loading");
    if (!plateProblem_.empty()) return plateProblem_ + " " + Text("Status.PassThrough");
    return Text("Status.NoPlate");
  }
  const bool transparent = applied_.background == BackgroundChoice::Transparent;
  if (transparent && !CarriesAlpha(frame.format)) {
    return Text("Status.NoAlpha", {FormatName(frame.format)});
  }
  // Keyer and backdrop are built together and kept from frame to frame. Whatever changes the size,
  // plate, picture or settings must reset keyer_, or both stay as they were.
  if (!keyer_) {
    const KeyOutput output = transparent ? KeyOutput::Transparent : KeyOutput::Composite;
    keyer_.emplace(plate_->key.image, plate_->key.noise, applied_.threshold, applied_.key, output);
    keyer_->KnowLooks(plate_->key.looks);
    const bool picture = applied_.background == BackgroundChoice::Picture && !picture_.empty();
    backdrop_ = transparent ? cv::Mat()
                : picture   ? FitPicture(picture_, size, applied_.fit)
                            : PlainColour(size, applied_.colour);
  }
  keyer_->Key(bgr_, backdrop_, keyed_);
  WriteKeyed(keyed_, frame);

  std::string status = !capture.empty()       ? capture
                       : plate_->path.empty() ? Text("Status.KeyingCaptured")
                                              : Text("Status.KeyingFile", {plate_->path});
  if (applied_.background == BackgroundChoice::Picture && pictureUnreadable_) {
    status += "\n" + Text("Status.Picture", {applied_.picture});
  }
  return status;
}

std::string PlateKeyFilter::Sample(const obs_source_frame& frame) {
  if (lastTimestamp_) {
    // Timestamps are unsigned nanoseconds, so the comparison comes before the subtraction, which
    // would wrap. A gap of 40,000,000 adds 0.04 s, a pause of 5 s adds 1 s, and a jump back adds
    // 1/30 s.
    captured_ += frame.timestamp > *lastTimestamp_
                     ? std::min((frame.timestamp - *lastTimestamp_) / 1e9, LongestFrameSeconds)
                     : AssumedFrameSeconds;
  }
  lastTimestamp_ = frame.timestamp;
  const double seconds = applied_.captureSeconds;
  // MedianPlateSamples spread evenly over the seconds, one frame each at most.
  const double next = static_cast<double>(samples_.size()) * seconds / MedianPlateSamples;
  if (samples_.size() < static_cast<size_t>(MedianPlateSamples) && captured_ >= next) {
    // Cloned because bgr_ is filled again with the next frame.
    samples_.push_back(bgr_.clone());
  }
  if (captured_ < seconds) {
    // Rounded up, so 2.1 s left reads 3, and the text changes about once a second instead of at
    // each frame.
    const int left = static_cast<int>(std::ceil(seconds - captured_));
    return Text("Status.Capturing", {std::to_string(std::max(left, 1))});
  }
  capturing_ = false;
  learning_ = true;
  worker_.Post([this, request = captureRequest_, samples = std::move(samples_), seconds]() mutable {
    Learn(request, std::move(samples), seconds);
  });
  // A moved-from vector has no promised content, so it is emptied for the next capture.
  samples_.clear();
  return Text("Status.Learning");
}

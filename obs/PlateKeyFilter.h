#pragma once
// One instance of the OBS filter: an asynchronous source's frames keyed against a plate learnt
// from them or read from a file, with the keying core. OBS's video thread calls Process; the
// properties' thread calls the rest; the worker learns, reads and writes, and hands over under
// the mutex, which the video thread only tries.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <obs/obs.h>
#include <opencv2/core.hpp>

#include "matte/Backdrop.h"
#include "matte/KeyPlate.h"
#include "matte/KeySettings.h"
#include "matte/Keyer.h"
#include "obs/Worker.h"

enum class BackgroundChoice { Colour, Picture, Transparent };

struct FilterSettings {
  std::string plateFile;  // empty: none given
  int threshold = CleanThreshold;
  KeySettings key;
  BackgroundChoice background = BackgroundChoice::Colour;
  std::string picture;
  Fit fit = Fit::Cover;
  cv::Vec3b colour = PlainRed;  // blue, green, red
  double captureSeconds = LivePlateSeconds;
};

// What the filter needs from its host: its texts (the locale's, with %1, %2 … to fill), a call
// when the status changes, and one when a saved plate becomes the one to load at start.
struct FilterHost {
  std::function<std::string(const char* key)> text;
  std::function<void()> statusChanged;
  std::function<void(const std::string& path)> plateSaved;
};

class PlateKeyFilter {
 public:
  explicit PlateKeyFilter(FilterHost host);

  void Update(const FilterSettings& settings);
  // The frames of the next captureSeconds become the plate, its noise map and, where the scene
  // never stands still, its looks.
  void Capture();
  // The current plate to path, its noise map and looks beside it; said in the status.
  void SavePlate(const std::string& path);
  std::string Status() const;

  // The frame keyed in place, or untouched until there is a plate for it.
  obs_source_frame* Process(obs_source_frame* frame);

 private:
  struct Plate {
    KeyPlate key;
    std::string path;  // empty until saved, for a captured plate
  };
  struct Handed {
    std::optional<Plate> plate;
    std::optional<std::string> plateProblem;
    std::optional<cv::Mat> picture;  // empty Mat: unreadable
    std::optional<std::string> savedAs;
  };

  std::string Text(const char* key, const std::vector<std::string>& values = {}) const;
  void Load(uint64_t request, const std::string& path);
  void LoadPicture(uint64_t request, const std::string& path);
  void Learn(uint64_t request, std::vector<cv::Mat> samples, double seconds);
  void HandOver(uint64_t request, Handed handed);

  // The video thread's own steps.
  void TakeWhatIsHanded();
  void Publish(const std::string& status);
  // Each gives the status the frame leaves.
  std::string Keying(obs_source_frame& frame);
  std::string Sample(const obs_source_frame& frame);

  FilterHost host_;

  mutable std::mutex mutex_;  // guards what follows, up to the video thread's own
  FilterSettings settings_;
  uint64_t settingsVersion_ = 1;
  bool captureAsked_ = false;
  uint64_t plateRequest_ = 0;    // only the latest request's plate is taken
  uint64_t pictureRequest_ = 0;  // likewise for the background picture
  std::string requestedPlateFile_;
  std::optional<std::string> requestedPicture_;  // none until a picture is first wanted
  bool plateLoading_ = false;
  Handed handed_;
  std::optional<Plate> current_;  // what the video thread keys with, for saving
  std::string saveNote_;
  std::string status_;

  // The video thread's own.
  uint64_t appliedVersion_ = 0;
  FilterSettings applied_;
  std::optional<Plate> plate_;
  std::string plateProblem_;
  bool loading_ = false;
  cv::Mat picture_;  // as read; empty when none or unreadable
  bool pictureUnreadable_ = false;
  cv::Size size_;
  std::optional<Keyer> keyer_;
  cv::Mat backdrop_;
  bool capturing_ = false;
  bool learning_ = false;
  uint64_t captureRequest_ = 0;
  double captured_ = 0;  // seconds of frames seen
  std::optional<uint64_t> lastTimestamp_;
  std::vector<cv::Mat> samples_;
  std::set<std::string> told_;  // what the log was told, once each
  cv::Mat bgr_, keyed_;

  Worker worker_;  // last: its jobs reach everything above, and it stops first
};

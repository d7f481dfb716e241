#pragma once
// The plate a host keys against: a model of the empty scene, with how much each pixel moves on
// its own and the other looks of a scene that never stands still; learnt from a host's frames,
// saved as pictures and loaded back.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

// How many frames a median plate takes from the whole input: an odd number, so that the median
// is a value one of them has, and enough that people crossing the scene are outvoted.
constexpr int MedianPlateSamples = 31;

// A live source's plate, when none is given: the median of its first seconds, with the scene
// empty.
constexpr double LivePlateSeconds = 3;
// Samples that close in time see a car pass in several of them: a look of such a scene must come
// back in this many runs of samples apart, as leaves do and cars far less often.
constexpr int LiveLookVisits = 4;

// The frames, of a clip of frameCount, that a median plate samples: count of them spread evenly
// over the whole clip, ascending and without repeats (every frame when the clip is shorter).
std::vector<int64_t> PlateSampleIndices(int64_t frameCount, int count);

struct KeyPlate {
  cv::Mat image;              // 8-bit BGR: the empty scene
  cv::Mat noise = cv::Mat();  // 8-bit, the image's size; empty: every pixel keys at the threshold
  std::vector<cv::Mat> looks = {};  // the scene's other looks (Keyer::KnowLooks); none for one
};

// A plate learnt from a clip's samples in time order, and where it may carry a subject.
struct LearntPlate {
  KeyPlate plate;
  double unseenShare = 0;  // of the frame, where no sample showed the scene still
  cv::Mat unseen;          // 8-bit, the frame's size: 255 there, 0 elsewhere
};

// The empty scene from samples (8-bit BGR of one size) in time order, each with what moved at
// it (SampleMotion in matte/Plate.h; empty when unknown, taken as still): block by block the
// appearance most still samples share, each sample first brought to one exposure; where no sample
// is still, also the looks the scene keeps coming back to, when asked (a key that knows none, the
// hard key, is spared the pass over every sample), each in lookVisits runs of samples apart
// (LiveLookVisits for a live source's). The noise is measured when asked.
LearntPlate PlateFromScene(std::vector<cv::Mat> samples, const std::vector<cv::Mat>& motion,
                           bool measureNoise, bool learnLooks = true, int lookVisits = 1);

// What moved at each of samples taken evenly over a live source's first seconds, told apart
// from the samples themselves as the clip's own frames tell it: the next sample (the one before,
// for the last) stands for the frame soon after, and those span samples away for the frames half a
// second before and after.
std::vector<cv::Mat> MotionAmongSamples(const std::vector<cv::Mat>& samples, int span);

// The per-pixel median of samples of a scene that stands empty, and its noise when asked.
KeyPlate PlateFromMedian(std::vector<cv::Mat> samples, bool measureNoise);

// How much each pixel of plate moves on its own over samples of it, each brought to the plate's
// exposure first so that a camera that moved its exposure does not read as noise everywhere.
// The samples are matched in place: at 4K a second set of them would cost a gigabyte.
cv::Mat NoiseOfSamples(std::vector<cv::Mat> samples, const cv::Mat& plate);

// How a plate is kept in files: plate.png, and beside it its noise map as plate-noise.png and its
// looks, one above the other, as plate-looks.png.
struct PlatePicture {
  std::string path;
  cv::Mat image;  // empty: no such file should be there, lest an older plate's be read with this
};
std::vector<PlatePicture> PlatePictures(const KeyPlate& plate, const std::string& path);

// Why a plate's files cannot be loaded.
enum class PlateFault {
  Missing,      // no plate picture there
  TooLarge,     // it declares more pixels than can be read
  NotAPicture,  // unreadable, or not a picture (a video of the scene, to a host that reads them)
  BadNoise,     // the noise map beside it is not a picture of its size
  BadLooks,     // nor the looks beside it
};
class PlateFileError : public std::runtime_error {
 public:
  PlateFileError(PlateFault fault, std::string path, const std::string& message)
      : std::runtime_error(message), fault_(fault), path_(std::move(path)) {}
  PlateFault Fault() const { return fault_; }
  const std::string& Path() const { return path_; }  // the file at fault

 private:
  PlateFault fault_;
  std::string path_;
};

// The plate at path with the noise map and looks beside it, where there are; throws
// PlateFileError, whose message says in Spanish what is wrong and what to do.
KeyPlate LoadPlate(const std::string& path);

#pragma once
// One instance of the frei0r filter: the host's RGBA frames of one size keyed against a plate,
// read from a picture file or learnt from the first frames, with the keying library.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// frei0r.h declares its entry points without C linkage.
extern "C" {
#include <frei0r.h>
}
#include <opencv2/core.hpp>

#include "matte/Keyer.h"

// The parameters in the order hosts list them (ffmpeg's "frei0r=fondilux:a|b|…" follows it).
enum FilterParameter {
  PlateParameter,        // string: a picture of the empty scene; empty to learn it
  ThresholdParameter,    // 0..1 → 0..255
  SoftnessParameter,     // 0..1 → 0..255
  NoiseAwareParameter,   // bool
  DespeckleParameter,    // 0..1 → 0..MaxDespeckle pixels
  RefineParameter,       // 0..1 → 0..MaxRefine radius
  OutputParameter,       // 0 alpha, 0.5 matte, 1 composite
  ColourParameter,       // colour: the composite's background
  LearnFramesParameter,  // 0..1 → 1..MaxLearnFrames frames
  SolveEdgesParameter,   // bool
  ParameterCount,
};

constexpr int MaxThreshold = 255;
constexpr int MaxDespeckle = 10000;
constexpr int MaxRefine = 64;
constexpr int MaxLearnFrames = 300;

struct FilterParameterInfo {
  const char* name;
  int type;  // F0R_PARAM_…
  const char* explanation;
};

constexpr FilterParameterInfo FilterParameters[ParameterCount] = {
    {"plate", F0R_PARAM_STRING,
     "Picture of the empty scene (fondilux-render --save-plate); empty: learnt from the first "
     "frames"},
    {"threshold", F0R_PARAM_DOUBLE, "Difference from the plate up to which a pixel is background"},
    {"softness", F0R_PARAM_DOUBLE, "Soft edges: the key ramps over threshold ± softness"},
    {"noise-aware", F0R_PARAM_BOOL, "Each pixel's threshold raised to the plate's measured noise"},
    {"despeckle", F0R_PARAM_DOUBLE, "Islands and holes smaller than this go (0..10000 pixels)"},
    {"refine", F0R_PARAM_DOUBLE, "Edges aligned to the frame's (guided filter radius 0..64)"},
    {"output", F0R_PARAM_DOUBLE, "0: the key as alpha; 0.5: the matte; 1: over the colour"},
    {"colour", F0R_PARAM_COLOR, "Background of the composite"},
    {"learn-frames", F0R_PARAM_DOUBLE, "Frames the plate is learnt from with no file (1..300)"},
    {"solve-edges", F0R_PARAM_BOOL,
     "Alpha at the refined edges solved against the plate, steady over the last frames"},
};

class PlateKeyFilter {
 public:
  // Throws std::invalid_argument for a size that is empty or larger than a picture may be.
  PlateKeyFilter(unsigned width, unsigned height);

  // value as frei0r passes it for the parameter's type; out-of-range numbers are clamped, and the
  // first of them said on standard error.
  void SetParameter(int index, const void* value);
  // The values as set (a string stays this instance's until it is set again).
  void GetParameter(int index, void* value) const;

  // in and out: width × height RGBA pixels, which may be the same buffer; time: the frame's, as
  // the host counts it. Until there is a plate of the frames' size, out is the frame untouched. A
  // frame at or before the last one's time is keyed as though it were the first (the host
  // seeks).
  void Update(double time, const uint32_t* in, uint32_t* out);

 private:
  // False when there is no plate to key with yet; throws what the keying core throws.
  bool Key(const cv::Mat& input, cv::Mat& output);
  void FindPlate();
  void Learn();
  void PrepareKeyer();

  cv::Size size_;

  std::string plateFile_;
  double threshold_, softness_, noiseAware_, despeckle_, refine_, output_, learnFrames_,
      solveEdges_;
  f0r_param_color_t colour_;

  bool toldOutOfRange_ = false;  // a number outside 0..1 was set, and the host's log told
  bool plateStale_ = true;       // the plate's source changed: read it or learn it anew
  bool keyerStale_ = true;       // a key setting or the plate changed
  cv::Mat plate_;                // empty while learning, or when the file gave none
  cv::Mat noise_;
  std::vector<cv::Mat> looks_;  // the plate file's, beside it; none for a learnt plate
  bool learning_ = false;
  int64_t learnt_ = 0;  // frames seen while learning
  std::vector<int64_t> wanted_;
  std::vector<cv::Mat> samples_;

  std::optional<Keyer> keyer_;
  std::optional<double> lastTime_;  // the last frame keyed's
  cv::Mat backdrop_;
  cv::Mat frame_;
  cv::Mat keyed_;
};

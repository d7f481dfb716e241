#pragma once
// The plate a job keys against, built as the settings ask: from the input itself, or from a
// picture or video of the empty scene.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "matte/KeyPlate.h"
#include "render/Settings.h"
#include "render/Work.h"

// The automatic plate also looks closer at the clip's first and last frames, where the empty
// scene is most often filmed: this many samples over each end's EndFrames.
constexpr int EndSamples = 5;
constexpr int64_t EndFrames = 50;
// How many frames from a sample the frames it is compared with to see what moves (SampleMotion):
// soon after, for quick motion; before and after by half a second at 25 a second, for someone who
// barely moves; near enough that the light holds.
constexpr int SoonGap = 2;
constexpr int LongGap = 12;

struct JobPlate {
  cv::Mat image;  // 8-bit BGR: the empty scene
  cv::Mat noise;  // how much each pixel moves on its own; empty when no samples measured it
  // Of the frame, where the plate may carry a subject: where no sample of the automatic plate
  // showed the scene still, or where something moved over the frames of --plate-frames.
  double unseenShare = 0;
  cv::Mat unseen = cv::Mat();  // 8-bit: 255 there, 0 elsewhere; empty for other plates
  int64_t frames = 0;          // how many frames it was made from; 0 for a picture
  // A plate file's: the share of the input's first frame it leaves as subject; -1 unmeasured.
  double firstFrameSubject = -1;
  // The scene's other looks where no sample of the automatic plate showed it still, over a live
  // source's first seconds, or as saved beside a plate file (SceneLooks); none where it has one
  // look everywhere, and none learnt for --hard unless the plate is to be saved.
  std::vector<cv::Mat> look = {};
};

// The frames the automatic plate samples from a clip of frameCount: spread over the clip and
// closer together over its ends, ascending, each with LongGap frames after it when the clip is
// long enough to spare them.
std::vector<int64_t> ScenePlateSampleIndices(int64_t frameCount);

// The automatic plate's samples of an input, in time order, each with its SampleMotion.
struct ScenePlateSamples {
  std::vector<cv::Mat> samples;
  std::vector<cv::Mat> motion;
};
ScenePlateSamples ReadScenePlateSamples(const std::string& input, int64_t frameCount,
                                        const Work& work);

class InputFile;

// Each plate pass is work's Phase::Plate, counting every frame it reads, skipped or decoded.
// frameCount: the input's, for spreading samples and checking ranges. Throws InputError (a range
// beyond the clip, a plate that cannot be read or whose size differs from the input's, a single
// picture to learn the automatic plate from),
// MediaError, or Interrupted.
// The noise is measured when the key is noise-aware and the plate comes from spread samples (the
// automatic plate, a frame range, a live source).
JobPlate BuildPlate(const Settings& settings, const std::string& input, int64_t frameCount,
                    const Work& work);

// A live source's plate: the median of frames over its first seconds (the settings'), with the
// looks they show, or the plate file. Throws as BuildPlate.
JobPlate BuildLivePlate(const Settings& settings, InputFile& source, const Work& work);

#pragma once
// One clip keyed in parts, on many machines at once, and joined: which frames a part keys, the
// tags it carries so that a join can tell the parts that fit together, and the join itself.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "render/Job.h"
#include "render/Settings.h"
#include "render/Work.h"
#include "render/media/Formats.h"

// Part K of N of a clip of frameCount frames: N runs as equal as can be, the longer ones last, so
// that a part starts where every codec can start (each part's encoder starts it on a key frame).
// Throws InputError when the clip has fewer frames than parts.
FrameSpan FramesOfPart(PartNumber part, int64_t frameCount, const std::string& input);

// What a part says of itself in its container's tags.
struct PartLabel {
  std::string path;
  std::string part;  // "2/4"; empty for --frames
  FrameSpan frames;
  std::string clip;  // the clip: its size, frame count and duration
  int64_t clipFrames = 0;
  std::string plate;     // a digest of the plate and its noise map
  std::string settings;  // a digest of every setting that shapes the frames and the sound
};

// The clip as its parts name it: "640x360, 15000 fotogramas, 600.000 s".
std::string ClipIdentity(cv::Size size, int64_t frames, int64_t microseconds);
// Digests of a plate, and of the settings that shape what a part writes: two parts that agree on
// both key every frame alike.
std::string PlateDigest(const cv::Mat& image, const cv::Mat& noise,
                        const std::vector<cv::Mat>& looks);
std::string SettingsDigest(const Settings& settings, const VideoEncoding& encoding);

ContainerTags PartTags(const PartLabel& label);
// The label from a part's tags; InputError naming the file when it carries none.
PartLabel ReadPartLabel(const std::string& path, const ContainerTags& tags);
// Throws InputError naming the part that is missing, repeated, out of order, or from another
// clip, plate or settings than the first.
void CheckJoinable(const std::vector<PartLabel>& parts);

// --join: the parts copied one after another into output, under a temporary name until complete.
// Throws InputError or MediaError (reading) for the parts, OutputError or MediaError (writing) for
// the output, Interrupted.
JobReport JoinParts(const Settings& settings, const std::string& output,
                    const std::vector<std::string>& protectedFiles, const Work& work);

#pragma once
// Plates: models of the empty scene, built from 8-bit BGR frames of a clip.

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "matte/KeyPlate.h"

// The per-pixel, per-channel median of the samples, which must share size and type; with an even
// count, the lower of the two middle values, so that every value is one that was seen.
cv::Mat MedianPlate(const std::vector<cv::Mat>& samples);

// 8-bit, one channel: 255 where frame and later (a frame or two after it, 8-bit BGR of one size)
// differ by more than SceneMotionLevel in a channel: what moves in the scene at that moment.
constexpr int SceneMotionLevel = 30;
cv::Mat SceneMotion(const cv::Mat& frame, const cv::Mat& later);

// What moves at a sample, from its SceneMotion to a frame soon after it and to frames further
// before and after it (each empty when the clip has no such frame): what moved soon after, and
// what moved both since the frame before and until the frame after. Someone who barely moves
// shows it over the longer span both ways; a scene someone walks into or out of, one way only.
cv::Mat SampleMotion(const cv::Mat& soon, const cv::Mat& since, const cv::Mat& until);

struct ScenePlate {
  cv::Mat image;           // 8-bit BGR: the empty scene as far as the samples show it
  double unseenShare = 0;  // of the frame, where no sample showed the scene still
  cv::Mat unseen;          // 8-bit, the frame's size: 255 there, 0 elsewhere
};

// The empty scene from samples in time order, each with its SampleMotion (empty when unknown:
// taken as still). Block by block, the appearance shared by the most samples that show no motion
// nearby wins, and the block's plate is the per-pixel median of those samples; a subject who
// stays most of the time but moves, however little, loses to the scene seen still before, after
// or around them. Where no sample is still the median of all samples stands in, and the share of
// such blocks is unseenShare.
ScenePlate MakeScenePlate(const std::vector<cv::Mat>& samples, const std::vector<cv::Mat>& motion);

// The scene's other looks per pixel where it never stands still (leaves against the sky, water, a
// screen), within where (8-bit, the plate's size; ScenePlate's unseen): where samples in time
// order, matched to the plate's exposure, change by more than LookApart from one to the next again
// and again, the colours apart from the plate's that they keep coming back to, each the median of
// a twentieth of the samples or more within LookSpread of one of them; elsewhere the plate's own,
// so that keying against every look is keying against the plate. Someone who stood a while and
// left changed the pixel twice, and is no look. MostLooks − 1 pictures, 8-bit BGR like the plate;
// none when the scene has one look everywhere. Samples of the plate's size and type. Samples close
// in time, as a live source's first seconds give them, ask for each look's samples to come in
// leastVisits runs apart: a car that takes a few samples to pass is one visit, and comes back in
// another car far less often than leaves do.
constexpr int MostLooks = 3;
constexpr int LookApart = 20;
constexpr int LookSpread = 40;
std::vector<cv::Mat> SceneLooks(const std::vector<cv::Mat>& samples, const cv::Mat& plate,
                                const cv::Mat& where, int leastVisits = 1);

// 8-bit, the plate's size: 255 where any of the looks (SceneLooks) is not the plate's own, where
// the scene has more than one look; 0 everywhere for none.
cv::Mat SeveralLooks(const cv::Mat& plate, const std::vector<cv::Mat>& looks);

// Where a plate picture's looks are kept beside it, one above the other: plate.png's are
// plate-looks.png.
std::string LooksPath(const std::string& platePath);
// The looks as one picture and back; Unstack gives none for a picture that is not MostLooks − 1
// of size stacked.
cv::Mat StackLooks(const std::vector<cv::Mat>& looks);
std::vector<cv::Mat> UnstackLooks(const cv::Mat& stacked, cv::Size size);

// The running mean of frames, rounded to 8 bits at every step exactly as the window program's
// sampling (key a) rounds, so the same frames give the same model.
class RunningMeanPlate {
 public:
  void Add(const cv::Mat& frame);
  int Count() const { return count_; }
  // Empty until the first frame.
  const cv::Mat& Plate() const { return plate_; }

 private:
  cv::Mat plate_;
  int count_ = 0;
};

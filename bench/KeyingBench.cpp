// One keyed frame, as the video run keys it, against what bounds it and what a user could use
// instead, on the same realistic frames:
//   KeyedFrame      copy the frame in, absolute difference, channel maximum, key mask, composite
//   StreamingFloor  read frame, model and background once and write the output once
//   SinglePassLoop  the same per-pixel rule in one plain C++ loop
//   FastHardKey     the render's hard key: the rule and the composite fused, vectorised, in bands
//   Mog2            OpenCV's MOG2 background subtractor, then compositing under its mask
//   CleanUp/step    the default cleaned key's alpha, step by step: 0 the noise-aware threshold,
//                   1 despeckling, 2 refining, 3 solving the edges, 4 the whole CleanKey, 5 the
//                   whole with two more looks of the scene at every pixel (the worst case), 6
//                   filling the holes the subject encloses, 7 telling cast shadows from the subject
//                   (--shadows remove and transfer), 8 and 9 the same as 4 and 5 with --adapt, the
//                   looks following the light too;
//                   processor time of every thread, since a busy machine cannot hide what the
//                   helpers spend

#include <array>
#include <cmath>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/video/background_segm.hpp>

#include "AllocationCount.h"
#include "Frames.h"
#include "app/Startup.h"
#include "common/Image.h"
#include "keying/Keying.h"
#include "matte/CleanKey.h"
#include "matte/EdgeAlpha.h"
#include "matte/HardKey.h"
#include "matte/Holes.h"
#include "matte/Islands.h"
#include "matte/NoiseMap.h"
#include "matte/Refine.h"
#include "matte/Shadows.h"
#include "matte/SoftKey.h"

namespace {

constexpr int FrameCount = 8;
constexpr int Threshold = 30;

struct Clip {
  BenchScene scene;
  std::array<cv::Mat, FrameCount> frames;
};

Clip MakeClip(benchmark::State& state) {
  const cv::Size size(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  Clip clip{MakeScene(size), {}};
  for (int i = 0; i < FrameCount; ++i) clip.frames[i] = MakeFrame(clip.scene, i);
  return clip;
}

ImagePtr Clone(const cv::Mat& picture) {
  IplImage header = cvIplImage(picture);
  return ImagePtr(cvCloneImage(&header));
}

void ReportRates(benchmark::State& state, std::uint64_t allocationsBefore) {
  const double frames = static_cast<double>(state.iterations());
  const double megapixels = frames * state.range(0) * state.range(1) / 1e6;
  state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["MP/s"] = benchmark::Counter(megapixels, benchmark::Counter::kIsRate);
  state.counters["allocs/frame"] = (AllocationCount() - allocationsBefore) / frames;
}

void KeyedFrame(benchmark::State& state) {
  const Clip clip = MakeClip(state);
  std::vector<IplImage> frames;
  for (const cv::Mat& frame : clip.frames) frames.push_back(cvIplImage(frame));
  ImagePtr Model = Clone(clip.scene.model);
  Background = Clone(clip.scene.background);
  ImagePtr Image = Clone(clip.frames[0]);
  ImagePtr Difference = Clone(clip.frames[0]);
  ImagePtr Mask(cvCreateImage(cvGetSize(Image.get()), IPL_DEPTH_8U, 1));
  int i = 0;
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    cvCopy(&frames[i++ % FrameCount], Image.get());
    cvAbsDiff(Model.get(), Image.get(), Difference.get());
    MaxOfChannels(Difference.get(), Mask.get());
    MakeKeyMask(Mask.get(), Threshold);
    CompositeBackground(Image.get(), Mask.get());
    benchmark::ClobberMemory();
  }
  ReportRates(state, allocations);
}

// Runs kernel(frame, model, background, output, pixels) on each frame in turn, on raw bytes.
template <class Kernel>
void OnRawFrames(benchmark::State& state, Kernel kernel) {
  const Clip clip = MakeClip(state);
  cv::Mat output(clip.scene.model.size(), CV_8UC3);
  int i = 0;
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    kernel(clip.frames[i++ % FrameCount].data, clip.scene.model.data, clip.scene.background.data,
           output.data, output.total());
    benchmark::ClobberMemory();
  }
  ReportRates(state, allocations);
}

void StreamingFloor(benchmark::State& state) {
  OnRawFrames(state, [](const uchar* frame, const uchar* model, const uchar* background, uchar* out,
                        size_t pixels) {
    for (size_t k = 0; k < 3 * pixels; ++k) out[k] = frame[k] ^ model[k] ^ background[k];
  });
}

void SinglePassLoop(benchmark::State& state) {
  OnRawFrames(state, [](const uchar* frame, const uchar* model, const uchar* background, uchar* out,
                        size_t pixels) {
    for (size_t p = 0; p < 3 * pixels; p += 3) {
      int largest = 0;
      for (int c = 0; c < 3; ++c) {
        const int difference = frame[p + c] - model[p + c];
        largest = std::max(largest, difference < 0 ? -difference : difference);
      }
      const uchar* source = largest <= Threshold ? background : frame;
      for (int c = 0; c < 3; ++c) out[p + c] = source[p + c];
    }
  });
}

void FastHardKey(benchmark::State& state) {
  const Clip clip = MakeClip(state);
  cv::Mat output;
  int i = 0;
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    HardKeyComposite(clip.frames[i++ % FrameCount], clip.scene.model, Threshold,
                     clip.scene.background, output);
    benchmark::ClobberMemory();
  }
  ReportRates(state, allocations);
}

void Mog2(benchmark::State& state) {
  const Clip clip = MakeClip(state);
  cv::Ptr<cv::BackgroundSubtractorMOG2> subtractor = cv::createBackgroundSubtractorMOG2();
  cv::Mat foreground, keep, output;
  for (int i = 0; i < 20; ++i) subtractor->apply(clip.scene.model, foreground);
  int i = 0;
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    const cv::Mat& frame = clip.frames[i++ % FrameCount];
    subtractor->apply(frame, foreground, 0);  // learning off: the empty scene is the model
    frame.copyTo(output);
    cv::compare(foreground, 0, keep, cv::CMP_EQ);
    clip.scene.background.copyTo(output, keep);
    benchmark::ClobberMemory();
  }
  ReportRates(state, allocations);
}

void CleanUp(benchmark::State& state) {
  const int step = static_cast<int>(state.range(2));
  const Clip clip = MakeClip(state);
  // The noise map from empty frames with the scene's sensor noise.
  std::vector<cv::Mat> samples;
  for (int i = 0; i < FrameCount; ++i) {
    cv::Mat noise(clip.scene.model.size(), CV_16SC3), sample;
    cv::RNG rng(100 + i);
    rng.fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::add(clip.scene.model, noise, sample, cv::noArray(), CV_8UC3);
    samples.push_back(sample);
  }
  KeySettings settings;
  settings.adapt = step >= 8;
  const cv::Mat noise = PlateNoise(samples, clip.scene.model);
  CleanKey key(clip.scene.model, noise, Threshold, settings);
  const cv::Mat weak =
      NoiseThresholds(noise, static_cast<int>(std::lround(Threshold * settings.weakShare)),
                      settings.noiseScale * settings.weakShare);
  if (step == 5 || step == 9) {
    std::vector<cv::Mat> looks;
    for (const double shift : {40.0, -40.0})
      looks.push_back(clip.scene.model + cv::Scalar::all(shift));
    key.KnowLooks(looks);
  }
  // Each step's input as the step before leaves it.
  std::array<cv::Mat, FrameCount> keyed, despeckled, refined;
  for (int i = 0; i < FrameCount; ++i) {
    SoftKeyAlpha(clip.frames[i], clip.scene.model, key.Thresholds(), settings.softness, keyed[i]);
    Despeckle(keyed[i], settings.despeckle, despeckled[i]);
    RefineAlpha(clip.frames[i], despeckled[i], settings.refine, settings.refineEps, refined[i]);
  }
  cv::Mat alpha, holes;
  EdgeAlpha edges;
  int i = 0;
  const std::uint64_t allocations = AllocationCount();
  for (auto _ : state) {
    const int k = i++ % FrameCount;
    switch (step) {
      case 0:
        SoftKeyAlpha(clip.frames[k], clip.scene.model, key.Thresholds(), settings.softness, alpha);
        break;
      case 1:
        Despeckle(keyed[k], settings.despeckle, alpha);
        break;
      case 2:
        RefineAlpha(clip.frames[k], despeckled[k], settings.refine, settings.refineEps, alpha);
        break;
      case 3:
        refined[k].copyTo(alpha);
        edges.Solve(clip.frames[k], clip.scene.model, despeckled[k], alpha);
        break;
      case 6:
        keyed[k].copyTo(alpha);
        FillCamouflage(clip.frames[k], clip.scene.model, weak, settings.holeWindow,
                       settings.despeckle, alpha, holes);
        break;
      case 7:
        keyed[k].copyTo(alpha);
        FindShadows(clip.frames[k], clip.scene.model, noise, alpha, nullptr);
        break;
      default:
        key.Alpha(clip.frames[k], alpha);
    }
    benchmark::ClobberMemory();
  }
  ReportRates(state, allocations);
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->Args({640, 480})->Args({1280, 720})->Args({1920, 1080})->Args({3840, 2160});
  benchmark->ArgNames({"w", "h"})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(KeyedFrame)->Apply(Sizes);
BENCHMARK(StreamingFloor)->Apply(Sizes);
BENCHMARK(SinglePassLoop)->Apply(Sizes);
BENCHMARK(FastHardKey)->Apply(Sizes)->UseRealTime();
BENCHMARK(Mog2)->Apply(Sizes);
BENCHMARK(CleanUp)
    ->ArgsProduct({{1280}, {720}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->ArgsProduct({{3840}, {2160}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}})
    ->ArgNames({"w", "h", "step"})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

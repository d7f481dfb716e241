#pragma once
// A video file opened for reading: its video stream decoded into upright BGR frames, and the
// packets of its sound streams handed on untouched.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "render/media/FrameStream.h"

struct SourceStreams;

class InputFile final : public FrameSource {
 public:
  // Throws MediaError when the file cannot be opened or has no video stream it can decode.
  // threads: the decoder's; 0 lets FFmpeg choose.
  explicit InputFile(std::string path, int threads = 0);
  // Camera number index through video4linux2, in Motion JPEG where it offers it (the rate holds
  // at large sizes); size ("1280x720") and rate ("30") empty for the camera's own.
  static std::unique_ptr<InputFile> OpenCamera(int index, const std::string& size,
                                               const std::string& rate, int threads);
  ~InputFile() override;

  const std::string& Path() const;
  // Seconds in one unit of the frames' timestamps.
  double SecondsPerTick() const;
  // How long the container says the file lasts, in microseconds; 0 when it does not say.
  int64_t Duration() const;
  // Frames a second, as the stream declares or FFmpeg guesses; 0 when unknown.
  double FrameRate() const;
  // The size of the frames Read gives: the stream's, turned as players show it.
  cv::Size FrameSize() const;

  // The planar YUV layout the stream declares, when its frames have one and need no turning.
  std::optional<YuvLayout> Layout() const;
  // From now on Read gives each frame's planes too, where they are in that layout.
  void KeepPlanes();
  // Reads the video stream's packets to the end without decoding them: a cheap frame count.
  // The file is used up afterwards.
  int64_t CountFrames();
  // The earliest time a video or sound packet starts, in microseconds, as CountFrames found it:
  // below 0 for sound that primes its decoder.
  int64_t EarliestStart() const;
  bool Read(VideoFrame& frame, std::vector<PacketPtr>* sound = nullptr) override;
  // True when every frame of the stream decodes on its own, so that Skip decodes nothing.
  bool DecodesEachFrameAlone() const;
  // Passes over the next frame, decoding it only when later frames depend on it; false at the
  // end. Sound packets met on the way are added to sound when it is given; timestamp, when
  // given, gets the frame's.
  bool Skip(std::vector<PacketPtr>* sound = nullptr, int64_t* timestamp = nullptr);
  // Frames that came out of the decoder marked as damaged so far. Frames that did not come out at
  // all show as fewer frames than the count or the container declares.
  int64_t CorruptFrames() const;
  // The frame count the container declares; 0 when it does not say.
  int64_t DeclaredFrames() const;

 private:
  struct Impl;
  explicit InputFile(std::unique_ptr<Impl> impl);
  // The output that copies this file's streams looks into them.
  friend SourceStreams StreamsOf(const InputFile& file);

  std::unique_ptr<Impl> impl_;
};

#pragma once
// A video file being written: keyed frames encoded into its video stream, and the input's sound
// streams copied untouched where the container takes them, else encoded again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "render/media/Formats.h"
#include "render/media/FrameStream.h"
#include "render/media/InputFile.h"

class OutputFile final : public FrameSink {
 public:
  // Writes to path in the container that container's name calls for (the final name, whose
  // extension chooses it; messages name it too). Frames are 8-bit BGR, or BGRA with alpha. The
  // size, rate, times and colour tags follow source; its sound streams come along with sound.
  // threads: the video encoder's; 0 lets FFmpeg choose. part: the tags and the shift of a part
  // of a longer output. Throws MediaError.
  OutputFile(const std::string& path, const std::string& container, const VideoEncoding& encoding,
             bool alpha, const InputFile& source, bool sound, int threads = 0,
             const PartContainer& part = {});
  ~OutputFile() override;

  // The planar YUV layout the output encodes, when frames may be written in it.
  std::optional<YuvLayout> Layout() const;
  void WriteFrame(const VideoFrame& frame) override;
  // Makes image a buffer that WriteFrame takes without a copy, keeping it when it is one already.
  // May be called from another thread than the writing one while frames are written.
  void ShapeFrame(cv::Mat& image) const;
  // A packet of a sound stream that was left out is dropped.
  void WriteSound(PacketPtr packet) override;
  void Finish() override;

  // What the user should know about the result (sound encoded again or left out, no alpha).
  const std::vector<std::string>& Notes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

#pragma once
// An input's FFmpeg objects, for the output in media/ that follows its video and copies its sound.

#include "render/media/InputFile.h"
#include "render/media/Owners.h"

struct SourceStreams {
  const AVFormatContext& format;
  const AVStream& video;
  const AVCodecContext& decoder;
};

SourceStreams StreamsOf(const InputFile& file);

#pragma once
// What opening FFmpeg's inputs and codecs shares: options handed over as a dictionary, and one
// way to open a decoder for a stream.

#include <string>
#include <utility>
#include <vector>

#include "render/media/FFmpegError.h"
#include "render/media/Owners.h"

// Named options, as ffmpeg's command line gives them.
using CodecOptions = std::vector<std::pair<std::string, std::string>>;

// The dictionary FFmpeg's open calls take; they leave in it the options they did not use.
class Dictionary {
 public:
  explicit Dictionary(const CodecOptions& options);
  Dictionary(Dictionary&& other) noexcept : entries_(std::exchange(other.entries_, nullptr)) {}
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  ~Dictionary() { av_dict_free(&entries_); }

  AVDictionary** Address() { return &entries_; }

 private:
  AVDictionary* entries_ = nullptr;
};

// What a failure to open a decoder says before «path».
struct DecoderFailures {
  MediaError::Side side;
  std::string preparing;  // the stream's parameters do not fit the decoder
  std::string opening;    // the decoder refuses to open
};

// A decoder for stream, opened with options (the codec context's own, such as "threads").
// Throws MediaError as failures say.
CodecContextPtr OpenDecoder(const AVStream& stream, const AVCodec& codec,
                            const CodecOptions& options, const DecoderFailures& failures,
                            const std::string& path);

/*
 * Copies named options into an FFmpeg dictionary and uses it to open a decoder set up from a
 * stream's parameters.
 */
#include "render/media/Codecs.h"

#include <new>

Dictionary::Dictionary(const CodecOptions& options) {
  for (const auto& [key, value] : options) {
    if (av_dict_set(&entries_, key.c_str(), value.c_str(), 0) < 0) {
      // A constructor that throws gets no destructor call, so the entries already set are freed
      // here.
      av_dict_free(&entries_);
      throw std::bad_alloc();
    }
  }
}

CodecContextPtr OpenDecoder(const AVStream& stream, const AVCodec& codec,
                            const CodecOptions& options, const DecoderFailures& failures,
                            const std::string& path) {
  CodecContextPtr decoder(avcodec_alloc_context3(&codec));
  if (!decoder) throw std::bad_alloc();
  Check(avcodec_parameters_to_context(decoder.get(), stream.codecpar), failures.side,
        failures.preparing, path);
  // Gives the decoder the unit of its packets' timestamps; AudioTranscoder reads it back to
  // rescale them.
  decoder->pkt_timebase = stream.time_base;
  Dictionary settings(options);
  Check(avcodec_open2(decoder.get(), &codec, settings.Address()), failures.side, failures.opening,
        path);
  return decoder;
}

/*
 * Joins media files by copying their packets, still encoded, into one container, and reads a
 * container's tags. The first part is opened once to lay out the output's streams and stays open
 * as the reference. The copying loop then opens the parts in turn, the first one again included,
 * compares each with that reference and hands its packets to the muxer. Because the streams match
 * by position, a packet's stream index serves for input and output alike.
 */
#include "render/media/Concatenation.h"

#include <cstring>

#include "render/media/FFmpegError.h"
#include "render/media/Owners.h"

namespace {

constexpr auto Reading = MediaError::Side::Reading;
constexpr auto Writing = MediaError::Side::Writing;

// Probing the streams after opening fills in parameters that a container's header may lack, and
// SameStream compares those.
InputFormatPtr Open(const std::string& path) {
  AVFormatContext* opened = nullptr;
  Check(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), Reading, "No se puede abrir",
        path);
  InputFormatPtr format(opened);
  Check(avformat_find_stream_info(format.get(), nullptr), Reading, "No se entiende el formato de",
        path);
  return format;
}

// What a decoder needs to know to go on from one part's packets to the next's.
bool SameStream(const AVCodecParameters& a, const AVCodecParameters& b) {
  // The extradata holds the codec's own headers, which the output takes from the first part alone,
  // so other bytes would leave later packets undecodable. Sizes are compared first so that memcmp
  // stays inside both buffers.
  return a.codec_type == b.codec_type && a.codec_id == b.codec_id && a.width == b.width &&
         a.height == b.height && a.format == b.format && a.sample_rate == b.sample_rate &&
         a.ch_layout.nb_channels == b.ch_layout.nb_channels &&
         a.extradata_size == b.extradata_size &&
         (a.extradata_size == 0 || std::memcmp(a.extradata, b.extradata, a.extradata_size) == 0);
}

void CheckSameStreams(const AVFormatContext& first, const AVFormatContext& part,
                      const std::string& firstPath, const std::string& path) {
  bool same = first.nb_streams == part.nb_streams;
  for (unsigned index = 0; same && index < part.nb_streams; ++index) {
    same = SameStream(*first.streams[index]->codecpar, *part.streams[index]->codecpar);
  }
  if (!same) {
    throw MediaError(Reading,
                     "«" + path + "» no lleva los mismos flujos que «" + firstPath +
                         "» (códecs, tamaño o sonido): no se pueden unir sin recodificar.");
  }
}

}  // namespace

ContainerTags ReadTags(const std::string& path) {
  AVFormatContext* opened = nullptr;
  Check(avformat_open_input(&opened, path.c_str(), nullptr, nullptr), Reading, "No se puede abrir",
        path);
  const InputFormatPtr format(opened);
  ContainerTags tags;
  for (const AVDictionaryEntry* entry = nullptr;
       (entry = av_dict_get(format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX));) {
    tags.emplace_back(entry->key, entry->value);
  }
  return tags;
}

int64_t Concatenate(const std::vector<std::string>& parts, const std::string& path,
                    const std::string& shown, const std::function<void(int64_t)>& eachPacket) {
  // An empty list of parts throws std::out_of_range here, before any output exists.
  const InputFormatPtr first = Open(parts.at(0));
  AVFormatContext* created = nullptr;
  Check(avformat_alloc_output_context2(&created, nullptr, nullptr, shown.c_str()), Writing,
        "No se puede preparar", shown);
  const OutputFormatPtr output(created);
  for (unsigned index = 0; index < first->nb_streams; ++index) {
    AVStream* stream = avformat_new_stream(output.get(), nullptr);
    if (!stream) throw std::bad_alloc();
    Check(avcodec_parameters_copy(stream->codecpar, first->streams[index]->codecpar), Writing,
          "No se puede preparar", shown);
    // A codec tag belongs to the container it was read from; zero lets the output's muxer choose
    // its own.
    stream->codecpar->codec_tag = 0;
    stream->time_base = first->streams[index]->time_base;
    // Matroska writes it as each frame's duration, which players and ffmpeg's rate guess read.
    stream->avg_frame_rate = first->streams[index]->avg_frame_rate;
  }
  Check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), Writing, "No se puede escribir",
        shown);
  Check(avformat_write_header(output.get(), nullptr), Writing, "No se puede escribir", shown);

  int64_t frames = 0;
  PacketPtr packet = AllocatePacket();
  for (const std::string& part : parts) {
    const InputFormatPtr input = Open(part);
    CheckSameStreams(*first, *input, parts[0], part);
    for (;;) {
      // The end of a part is an expected result, so it is told apart before Check would throw.
      const int read = av_read_frame(input.get(), packet.get());
      if (read == AVERROR_EOF) break;
      Check(read, Reading, "No se puede leer", part);
      const AVStream& from = *input->streams[packet->stream_index];
      if (from.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++frames;
      // The muxer may have changed the stream's time base while writing the header, so it is read
      // back here. No offset is added: parts must already carry times that follow on. A time of 40
      // in 1/1000 becomes 3600 in 1/90000.
      av_packet_rescale_ts(packet.get(), from.time_base,
                           output->streams[packet->stream_index]->time_base);
      packet->pos = -1;
      // Matroska keeps no decoding times: its reader guesses them, and cannot for a part's first
      // reordered frames. The writer works them out alike from the presentation times, across
      // the parts' seams too.
      if (from.codecpar->codec_type == AVMEDIA_TYPE_VIDEO) packet->dts = AV_NOPTS_VALUE;
      // The muxer takes the packet's data over and leaves it blank.
      Check(av_interleaved_write_frame(output.get(), packet.get()), Writing, "No se puede escribir",
            shown);
      eachPacket(frames);
    }
  }
  // Writes out the packets still held for interleaving, so it must come before the close.
  Check(av_write_trailer(output.get()), Writing, "No se puede terminar", shown);
  Check(avio_closep(&output->pb), Writing, "No se puede terminar", shown);
  return frames;
}

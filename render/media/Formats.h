#pragma once
// Which encoder an output gets, chosen by its name's extension with the settings a user of
// ffmpeg would pick.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct VideoEncoding {
  std::string encoder;                                       // FFmpeg encoder name
  std::string pixelFormat;                                   // FFmpeg pixel format name
  std::vector<std::pair<std::string, std::string>> options;  // given to the encoder as it opens
};

// A container's own tags, name and value, as Matroska carries them.
using ContainerTags = std::vector<std::pair<std::string, std::string>>;

// What an output that is a part of a longer one asks of its container.
struct PartContainer {
  ContainerTags tags;
  // Microseconds added to every time: what FFmpeg adds to a whole output whose sound starts
  // before 0 (priming), so that a part's times are those the whole would give the same frames.
  int64_t shift = 0;
};

// "-": the output goes to standard output as YUV4MPEG2, for other programs to read.
constexpr const char* StandardOutput = "-";

// True when path names a device rather than a file (a character device, or any /dev/video name):
// a v4l2loopback virtual camera takes the frames as raw video, as they come.
bool IsDevice(const std::string& path);
// True for a name such as frames/%05d.png: one picture file a frame.
bool IsPictureSequence(const std::string& path);
// The extension in lower case, without the dot ("mp4"); empty when there is none.
std::string Extension(const std::string& path);

// How an output's name is read: one file, or a picture file a frame named by a pattern.
enum class OutputForm { File, PictureSequence };

// A format the render chooses the encoder for, with what a user of ffmpeg would pick: one row of
// the table that the encoder choice, the messages, --help, the man page and the completion share.
struct OutputFormat {
  const char* extension;
  OutputForm form;
  bool alpha;
  const char* encoder;
  const char* pixelFormat;
  // Given to the encoder besides its UsualOptions.
  std::vector<std::pair<std::string, std::string>> options;
  // Offered among the formats that compress a video; false for raw frames (.y4m).
  bool compressed;
};

// Every row, the opaque ones first, each part in the order messages list them.
const std::vector<OutputFormat>& OutputFormats();
// The compressed formats, opaque, for messages.
std::string KnownFormats();
// The formats that carry alpha, for messages.
std::string AlphaFormats();
// The formats of raw frames, for messages.
std::string RawFormats();

// The default encoding for the output name; nullopt when the render does not write that
// extension, or when alpha is asked for and the format cannot carry it.
std::optional<VideoEncoding> DefaultEncoding(const std::string& path, bool alpha);
// The options an encoder gets wherever the render chooses it, as a user of ffmpeg would pick them
// (a constant quality, not FFmpeg's default bit rate); none for the others.
std::vector<std::pair<std::string, std::string>> UsualOptions(const std::string& encoder);
// True when FFmpeg has a video encoder of this name.
bool IsVideoEncoder(const std::string& name);
// False when the container the file's extension names cannot carry that encoder's codec; true
// when it can, or when FFmpeg cannot tell before writing.
bool ContainerTakes(const std::string& path, const std::string& encoder);

// An encoder's quality scale: the option that sets it and its ends, best first.
struct QualityScale {
  std::string option;  // "crf", or "global_quality" for the quantiser
  int best;
  int worst;
};
// nullopt for lossless encoders, where quality has no meaning.
std::optional<QualityScale> QualityOf(const std::string& encoder);
// The encoder options that set quality n on the encoder's own scale (CRF, or the quantiser);
// empty for lossless encoders, where quality has no meaning.
std::vector<std::pair<std::string, std::string>> QualityOptions(const std::string& encoder, int n);

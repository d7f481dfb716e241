/*
 * Decides from a path how its video is encoded, and what a quality number means to each encoder.
 * One table of formats feeds both DefaultEncoding's choice and the lists for messages, so a new
 * row reaches both. Devices are settled before the table is searched; other paths are matched by
 * extension, by being a numbered sequence or not, and by alpha. Questions about codecs and
 * containers go to FFmpeg's own registry.
 */
#include "render/media/Formats.h"

#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cctype>
#include <regex>

namespace {

// Visually lossless H.264, as most people would ask ffmpeg for it.
constexpr const char* H264Quality = "18";
// Constant quality VP9 at a level close to visually lossless.
constexpr const char* Vp9Quality = "24";
// MJPEG's quantiser, fine enough that blocks do not show.
constexpr int MjpegQuantiser = 3;
// FFmpeg's lambda for one quantiser step (FF_QP2LAMBDA).
constexpr int LambdaPerQuantiser = 118;

// FFmpeg reads global_quality in lambda units, so a quantiser of 3 becomes "354".
std::string QuantiserLambda(int n) {
  return std::to_string(n * LambdaPerQuantiser);
}

}  // namespace

// For VP9, a bit rate of 0 is what makes crf a constant quality; with another rate it would only
// bound the quality. Encoders not named here keep their own defaults.
std::vector<std::pair<std::string, std::string>> UsualOptions(const std::string& encoder) {
  if (encoder == "libx264") return {{"crf", H264Quality}};
  if (encoder == "libvpx-vp9") return {{"crf", Vp9Quality}, {"b", "0"}};
  if (encoder == "mjpeg") {
    return {{"flags", "+qscale"}, {"global_quality", QuantiserLambda(MjpegQuantiser)}};
  }
  return {};
}

// The prefix alone is enough, so a video device that is not there yet still counts. Any other path
// must exist as a character device, /dev/null among them; a failed stat means no.
bool IsDevice(const std::string& path) {
  struct stat status {};
  return path.rfind("/dev/video", 0) == 0 ||
         (stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode));
}

bool IsPictureSequence(const std::string& path) {
  // Matches %d, %5d and %05d anywhere in the path, folders included.
  static const std::regex pattern(R"(%0?\d*d)");
  return std::regex_search(path, pattern);
}

std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "out.v2/clip" has no extension, while
  // "out.v2/clip.MP4" gives "mp4".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension;
}

// Extension, form and alpha together must pick out a single row, since DefaultEncoding takes the
// first that fits. The order of rows is also the order in which messages list them.
const std::vector<OutputFormat>& OutputFormats() {
  static const std::vector<OutputFormat> formats = {
      {"mp4", OutputForm::File, false, "libx264", "yuv420p", {}, true},
      {"mkv", OutputForm::File, false, "libx264", "yuv420p", {}, true},
      {"mov", OutputForm::File, false, "libx264", "yuv420p", {}, true},
      {"webm", OutputForm::File, false, "libvpx-vp9", "yuv420p", {}, true},
      {"avi", OutputForm::File, false, "mjpeg", "yuvj420p", {}, true},
      {"png", OutputForm::PictureSequence, false, "png", "rgb24", {}, true},
      // Raw frames in one file, as pipes into other programs want them.
      {"y4m", OutputForm::File, false, "wrapped_avframe", "yuv420p", {}, false},
      {"mov", OutputForm::File, true, "prores_ks", "yuva444p10le", {{"profile", "4444"}}, true},
      {"webm", OutputForm::File, true, "libvpx-vp9", "yuva420p", {}, true},
      {"mkv", OutputForm::File, true, "ffv1", "bgra", {}, true},
      {"png", OutputForm::PictureSequence, true, "png", "rgba", {}, true},
  };
  return formats;
}

namespace {

// How messages name a row's format: ".mp4", or "secuencia .png (%05d.png)".
std::string FormatName(const OutputFormat& format) {
  const std::string extension = std::string(".") + format.extension;
  return format.form == OutputForm::PictureSequence
             ? "secuencia " + extension + " (%05d" + extension + ")"
             : extension;
}

// For alpha and compressed this gives ".mov, .webm, .mkv, secuencia .png (%05d.png)".
std::string Listed(bool alpha, bool compressed) {
  std::string listed;
  for (const OutputFormat& format : OutputFormats()) {
    if (format.alpha == alpha && format.compressed == compressed) {
      listed += (listed.empty() ? "" : ", ") + FormatName(format);
    }
  }
  return listed;
}

}  // namespace

std::string KnownFormats() {
  return Listed(false, true);
}

std::string AlphaFormats() {
  return Listed(true, true);
}

std::string RawFormats() {
  return Listed(false, false);
}

std::optional<VideoEncoding> DefaultEncoding(const std::string& path, bool alpha) {
  // Raw frames, as virtual cameras want them.
  if (IsDevice(path)) {
    if (alpha) return std::nullopt;
    return VideoEncoding{"rawvideo", "yuv420p", {}};
  }
  // Standard output has no name to judge by, so it is treated as y4m; that has no alpha row, so
  // asking for alpha there gives nullopt.
  const std::string extension = path == StandardOutput ? "y4m" : Extension(path);
  // A numbered path fits only the png rows: "f_%05d.mp4" finds nothing, and neither does a single
  // "still.png".
  const OutputForm form = IsPictureSequence(path) ? OutputForm::PictureSequence : OutputForm::File;
  for (const OutputFormat& format : OutputFormats()) {
    if (format.extension == extension && format.form == form && format.alpha == alpha) {
      VideoEncoding encoding{format.encoder, format.pixelFormat, UsualOptions(format.encoder)};
      encoding.options.insert(encoding.options.end(), format.options.begin(), format.options.end());
      return encoding;
    }
  }
  return std::nullopt;
}

bool IsVideoEncoder(const std::string& name) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  return encoder && encoder->type == AVMEDIA_TYPE_VIDEO;
}

// Says no only when FFmpeg knows that the container refuses the codec. An unknown container or
// encoder, a sequence or a device passes, and so does the negative answer FFmpeg gives when it
// cannot tell.
bool ContainerTakes(const std::string& path, const std::string& encoder) {
  const AVOutputFormat* container = av_guess_format(nullptr, path.c_str(), nullptr);
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder.c_str());
  if (!container || !codec || IsPictureSequence(path) || IsDevice(path)) return true;
  return avformat_query_codec(container, codec->id, FF_COMPLIANCE_NORMAL) != 0;
}

std::optional<QualityScale> QualityOf(const std::string& encoder) {
  // Each encoder's own CRF range; the rest take FFmpeg's quantiser, 1 to 31.
  const std::pair<const char*, int> crfEncoders[] = {
      {"libx264", 51}, {"libx265", 51},    {"libvpx-vp9", 63},
      {"libvpx", 63},  {"libaom-av1", 63}, {"libsvtav1", 63},
  };
  for (const auto& [name, most] : crfEncoders) {
    if (encoder == name) return QualityScale{"crf", 0, most};
  }
  for (const char* lossless : {"ffv1", "png", "huffyuv", "utvideo", "rawvideo"}) {
    if (encoder == lossless) return std::nullopt;
  }
  return QualityScale{"global_quality", 1, 31};
}

// n is not checked against the scale, so the caller keeps it within QualityOf's range. For mjpeg,
// 5 gives a global_quality of "590"; a lossless encoder gets no options.
std::vector<std::pair<std::string, std::string>> QualityOptions(const std::string& encoder, int n) {
  const std::optional<QualityScale> scale = QualityOf(encoder);
  if (!scale) return {};
  if (scale->option == "crf") return {{"crf", std::to_string(n)}};
  return {{"flags", "+qscale"}, {"global_quality", QuantiserLambda(n)}};
}

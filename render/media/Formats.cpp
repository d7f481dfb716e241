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

std::string QuantiserLambda(int n) {
  return std::to_string(n * LambdaPerQuantiser);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> UsualOptions(const std::string& encoder) {
  if (encoder == "libx264") return {{"crf", H264Quality}};
  if (encoder == "libvpx-vp9") return {{"crf", Vp9Quality}, {"b", "0"}};
  if (encoder == "mjpeg") {
    return {{"flags", "+qscale"}, {"global_quality", QuantiserLambda(MjpegQuantiser)}};
  }
  return {};
}

bool IsDevice(const std::string& path) {
  struct stat status {};
  return path.rfind("/dev/video", 0) == 0 ||
         (stat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode));
}

bool IsPictureSequence(const std::string& path) {
  static const std::regex pattern(R"(%0?\d*d)");
  return std::regex_search(path, pattern);
}

std::string Extension(const std::string& path) {
  const auto slash = path.find_last_of('/');
  const auto dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = path.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return extension;
}

std::string KnownFormats() {
  return ".mp4, .mkv, .mov, .webm, .avi, secuencia .png (%05d.png)";
}

std::string AlphaFormats() {
  return ".mov, .webm, .mkv, secuencia .png (%05d.png)";
}

std::optional<VideoEncoding> DefaultEncoding(const std::string& path, bool alpha) {
  const std::string extension = Extension(path);
  // Raw frames, as pipes into other programs and virtual cameras want them.
  if (IsDevice(path)) {
    if (alpha) return std::nullopt;
    return VideoEncoding{"rawvideo", "yuv420p", {}};
  }
  if (path == StandardOutput || extension == "y4m") {
    if (alpha) return std::nullopt;
    return VideoEncoding{"wrapped_avframe", "yuv420p", {}};
  }
  if (IsPictureSequence(path)) {
    if (extension != "png") return std::nullopt;
    return VideoEncoding{"png", alpha ? "rgba" : "rgb24", {}};
  }
  if (alpha) {
    if (extension == "mov")
      return VideoEncoding{"prores_ks", "yuva444p10le", {{"profile", "4444"}}};
    if (extension == "webm") {
      return VideoEncoding{"libvpx-vp9", "yuva420p", UsualOptions("libvpx-vp9")};
    }
    if (extension == "mkv") return VideoEncoding{"ffv1", "bgra", {}};
    return std::nullopt;
  }
  if (extension == "mp4" || extension == "mkv" || extension == "mov") {
    return VideoEncoding{"libx264", "yuv420p", UsualOptions("libx264")};
  }
  if (extension == "webm") {
    return VideoEncoding{"libvpx-vp9", "yuv420p", UsualOptions("libvpx-vp9")};
  }
  if (extension == "avi") {
    return VideoEncoding{"mjpeg", "yuvj420p", UsualOptions("mjpeg")};
  }
  return std::nullopt;
}

bool IsVideoEncoder(const std::string& name) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(name.c_str());
  return encoder && encoder->type == AVMEDIA_TYPE_VIDEO;
}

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

std::vector<std::pair<std::string, std::string>> QualityOptions(const std::string& encoder, int n) {
  const std::optional<QualityScale> scale = QualityOf(encoder);
  if (!scale) return {};
  if (scale->option == "crf") return {{"crf", std::to_string(n)}};
  return {{"flags", "+qscale"}, {"global_quality", QuantiserLambda(n)}};
}

#include "render/media/ColourNames.h"

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
}

namespace {

// A log context whose level offset keeps av_parse_color's complaints off stderr: parsing only
// reports, the caller decides what to print.
struct SilentLog {
  const AVClass* avClass;
  int levelOffset;
};

const AVClass* SilentLogClass() {
  static const AVClass silent = [] {
    AVClass c{};
    c.class_name = "fondilux-render";
    c.item_name = av_default_item_name;
    c.version = LIBAVUTIL_VERSION_INT;
    c.log_level_offset_offset = offsetof(SilentLog, levelOffset);
    return c;
  }();
  return &silent;
}

}  // namespace

std::optional<cv::Vec3b> ParseColour(const std::string& text) {
  // Past the most verbose level for every message; FFmpeg keeps levels in one byte, so no more.
  SilentLog log{SilentLogClass(), AV_LOG_TRACE + 1};
  uint8_t rgba[4];
  if (av_parse_color(rgba, text.c_str(), -1, &log) < 0) return std::nullopt;
  return cv::Vec3b(rgba[2], rgba[1], rgba[0]);
}

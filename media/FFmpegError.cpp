/*
 * Turns FFmpeg's negative return codes into exceptions and lets other results through, so that a
 * call can be wrapped in place.
 */
#include "media/FFmpegError.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

std::string FFmpegMessage(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  // An unknown code still gets a text: av_strerror writes a generic one even when it fails.
  av_strerror(code, text, sizeof text);
  return text;
}

int Check(int code, MediaError::Side side, const std::string& doing, const std::string& path) {
  if (code < 0) throw MediaError(side, doing + " «" + path + "»: " + FFmpegMessage(code), code);
  return code;
}

void QuietLibraryLogs() {
  av_log_set_level(AV_LOG_QUIET);
}

bool IsClosedPipe(const MediaError& error) {
  return error.code == AVERROR(EPIPE);
}

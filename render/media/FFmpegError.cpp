/*
 * Turns negative FFmpeg codes into MediaError exceptions with a readable cause. Check is the entry
 * point: it asks FFmpegMessage for the words, which hands system errors on to SystemCause.
 */
#include "render/media/FFmpegError.h"

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

std::string SystemCause(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return "permiso denegado";
    case ENOENT:
      return "no existe";
    case ENOTDIR:
      return "una parte del camino no es una carpeta";
    case EEXIST:
      return "ya existe";
    case EISDIR:
      return "es una carpeta";
    case EROFS:
      return "el disco es de solo lectura";
    case ENOSPC:
      return "no queda espacio en el disco";
    case EDQUOT:
      return "se acabó la cuota de disco";
    case ENAMETOOLONG:
      return "el nombre es demasiado largo";
    case EFBIG:
      return "el archivo pasa del tamaño permitido";
    default:
      return std::strerror(error);
  }
}

std::string FFmpegMessage(int code) {
  if (code == AVERROR_INVALIDDATA) return "no es un vídeo que se pueda leer, o está dañado";
  // FFmpeg's codes for the C library's errors are those errors negated.
  if (code < 0 && code > -4096) return SystemCause(AVUNERROR(code));
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

int Check(int code, MediaError::Side side, const std::string& doing, const std::string& path) {
  // Zero and positive results pass through, so calls that return a count can be checked too.
  if (code < 0) throw MediaError(side, doing + " «" + path + "»: " + FFmpegMessage(code), code);
  return code;
}

void QuietLibraryLogs() {
  av_log_set_level(AV_LOG_QUIET);
}

bool IsClosedPipe(const MediaError& error) {
  // Works on the code that Check stored; an error built without one holds 0 and never matches.
  return error.code == AVERROR(EPIPE);
}

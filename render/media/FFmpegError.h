#pragma once
// FFmpeg's failures as exceptions that name the file, what was being done, and FFmpeg's words.

#include <stdexcept>
#include <string>

struct MediaError : std::runtime_error {
  enum class Side { Reading, Writing };
  MediaError(Side side, const std::string& message, int code = 0)
      : std::runtime_error(message), side(side), code(code) {}
  Side side;
  int code;  // FFmpeg's error code; 0 when the fault is not FFmpeg's
};

// The C library's error as a cause a user can act on, in Spanish for the usual ones.
std::string SystemCause(int error);
// FFmpeg's own description of an error code, in Spanish for the usual ones.
std::string FFmpegMessage(int code);
// Returns code when it is not an error; else throws MediaError "doing «path»: FFmpeg's words".
int Check(int code, MediaError::Side side, const std::string& doing, const std::string& path);
// True when writing failed because the reader of a pipe went away.
bool IsClosedPipe(const MediaError& error);
// Keeps FFmpeg from printing its own warnings: the render reports what matters itself.
void QuietLibraryLogs();

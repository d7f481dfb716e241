#pragma once
// FFmpeg's failures as exceptions that name the file, what was being done, and FFmpeg's words.

#include <stdexcept>
#include <string>

struct MediaError : std::runtime_error {
  enum class Side { Reading, Writing };
  MediaError(Side side, const std::string& message) : std::runtime_error(message), side(side) {}
  Side side;
};

// FFmpeg's own description of an error code.
std::string FFmpegMessage(int code);
// Returns code when it is not an error; else throws MediaError "doing «path»: FFmpeg's words".
int Check(int code, MediaError::Side side, const std::string& doing, const std::string& path);
// Keeps FFmpeg from printing its own warnings: the render reports what matters itself.
void QuietLibraryLogs();

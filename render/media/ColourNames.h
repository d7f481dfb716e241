#pragma once
// Colours as a user writes them: names and hexadecimal codes, as ffmpeg's filters read them.

#include <optional>
#include <string>

#include <opencv2/core.hpp>

// The colour in BGR; nullopt when text names none. Prints nothing.
std::optional<cv::Vec3b> ParseColour(const std::string& text);

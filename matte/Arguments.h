#pragma once
// How matte/ takes its arguments, the one rule for the folder: what a caller outside it
// reaches (Keyer, CleanKey, the plate builders, PlateNoise, FitPicture) checks what it is given
// once, where it comes in (a constructor, or a function's entry), through these helpers, and
// throws std::invalid_argument with a message in Spanish; the kernels those call (HardKey, SoftKey,
// Composite, Shadows, Refine ...) state the same rules with CV_Assert, which catches a caller
// inside matte/ that broke them. A class that holds another checks nothing its member checks
// (Keyer leaves the plate, the threshold and the settings to its CleanKey). The callers check what
// a user gives first (render/Options.cpp, render/PlatePass.cpp, the frei0r filter), so in the
// render an invalid_argument from here is the program's fault (render/Errors.h).

#include <stdexcept>

#include <opencv2/core.hpp>

inline void Require(bool holds, const char* message) {
  if (!holds) throw std::invalid_argument(message);
}

// An 8-bit BGR picture, as every frame, plate and backdrop here is.
inline void RequireColour(const cv::Mat& image, const char* message) {
  Require(!image.empty() && image.type() == CV_8UC3, message);
}

inline void RequireLike(const cv::Mat& image, const cv::Mat& reference, const char* message) {
  Require(image.size() == reference.size() && image.type() == reference.type(), message);
}

constexpr const char* NotAColourPlate = "El modelo del fondo no es una imagen en color de 8 bits.";
constexpr const char* FrameUnlikePlate =
    "El fotograma no tiene el tamaño o el tipo del modelo del fondo.";

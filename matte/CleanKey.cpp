/*
 * Checks the plate and settings once, at construction, then computes a cleaned alpha for each
 * frame. The constructor decides between one threshold and a per-pixel map, and Alpha reads that
 * choice from whether thresholds_ is empty. Alpha changes no member.
 */
#include "matte/CleanKey.h"

#include <stdexcept>
#include <utility>

#include "matte/Islands.h"
#include "matte/NoiseMap.h"
#include "matte/Refine.h"
#include "matte/SoftKey.h"

CleanKey::CleanKey(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings)
    : plate_(std::move(plate)), threshold_(threshold), settings_(settings) {
  // Checks the member, since the parameter has been moved from.
  if (plate_.empty() || plate_.type() != CV_8UC3) {
    throw std::invalid_argument("El modelo del fondo no es una imagen en color de 8 bits.");
  }
  if (threshold_ < 0 || threshold_ > 255) {
    throw std::invalid_argument("El umbral debe estar entre 0 y 255.");
  }
  if (settings_.softness < 0 || settings_.softness > 255) {
    throw std::invalid_argument("La suavidad debe estar entre 0 y 255.");
  }
  // Zero is accepted for the first three settings, but refineEps must be above zero.
  if (settings_.despeckle < 0 || settings_.refine < 0 || settings_.noiseScale < 0 ||
      settings_.refineEps <= 0) {
    throw std::invalid_argument("Los ajustes de limpieza del recorte no pueden ser negativos.");
  }
  // A noise map is ignored, and not even checked, when the settings are not noise-aware.
  if (settings_.noiseAware && !noise.empty()) {
    if (noise.type() != CV_8UC1 || noise.size() != plate_.size()) {
      throw std::invalid_argument("El mapa de ruido no tiene el tamaño del modelo del fondo.");
    }
    thresholds_ = NoiseThresholds(noise, threshold_, settings_.noiseScale);
  }
}

void CleanKey::Alpha(const cv::Mat& frame, cv::Mat& alpha) const {
  if (frame.size() != plate_.size() || frame.type() != plate_.type()) {
    throw std::invalid_argument("El fotograma no tiene el tamaño o el tipo del modelo del fondo.");
  }
  if (thresholds_.empty()) {
    SoftKeyAlpha(frame, plate_, threshold_, settings_.softness, alpha);
  } else {
    SoftKeyAlpha(frame, plate_, thresholds_, settings_.softness, alpha);
  }
  // Both clean-up steps work in place on alpha, so refining sees the matte after its specks have
  // been removed.
  Despeckle(alpha, settings_.despeckle, alpha);
  RefineAlpha(frame, alpha, settings_.refine, settings_.refineEps, alpha);
}

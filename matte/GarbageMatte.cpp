/*
 * Turns a mask into two selections and, once the key has run, forces the pixels under them in an
 * alpha or a finished composite; with no mask, both calls leave their output untouched.
 */
#include "matte/GarbageMatte.h"

#include "matte/Arguments.h"

GarbageMatte::GarbageMatte(const cv::Mat& mask) {
  Require(!mask.empty() && mask.type() == CV_8UC1,
          "La máscara no es una imagen en escala de grises de 8 bits.");
  // Only exact values settle a pixel: 1 or 254 falls in neither selection.
  cv::compare(mask, 0, background_, cv::CMP_EQ);
  cv::compare(mask, 255, subject_, cv::CMP_EQ);
}

void GarbageMatte::Settle(cv::Mat& alpha) const {
  if (Empty()) return;
  CV_Assert(alpha.type() == CV_8UC1 && alpha.size() == background_.size());
  alpha.setTo(0, background_);
  alpha.setTo(255, subject_);
}

void GarbageMatte::Settle(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out) const {
  if (Empty()) return;
  CV_Assert(out.size() == background_.size() && frame.size() == out.size() &&
            backdrop.size() == out.size());
  backdrop.copyTo(out, background_);
  frame.copyTo(out, subject_);
}

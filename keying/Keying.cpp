/*
 * Does the pixel work of the key on classic OpenCV images. One mask passes through MaxOfChannels,
 * MakeKeyMask and CompositeBackground in that order, and FitBackground must already have matched
 * the shared Background to the frame.
 */
#include "keying/Keying.h"

#include <stdexcept>

#include <opencv2/imgproc/imgproc_c.h>

#include "app/Startup.h"
#include "common/Image.h"

void FitBackground(const IplImage* Template) {
  // Every later step pastes Background into 8-bit 3-channel frames; anything else cannot key.
  if (Template->depth != IPL_DEPTH_8U || Template->nChannels != 3) {
    throw std::invalid_argument(
        "Los fotogramas de este vídeo no son imágenes en color de 8 bits; Fondilux no puede "
        "trabajar con ellos.");
  }
  ImagePtr fitted(cvCloneImage(Template));
  cvResize(Background.get(), fitted.get(), CV_INTER_LINEAR);
  Background = std::move(fitted);
}

void AccumulateModel(IplImage* Model, const IplImage* Image, int& SampleCount) {
  ++SampleCount;
  const int n = SampleCount;
  if (n == 1) {
    cvCopy(Image, Model);
    return;
  }
  // Weights that keep all n samples equal: with a mean of 100, a fourth sample of 120 gives 75 +
  // 30 = 105.
  cvAddWeighted(Model, (n - 1.0) / n, Image, 1.0 / n, 0, Model);
}

void MaxOfChannels(const IplImage* Difference, IplImage* Mask) {
  const CvSize size = cvGetSize(Mask);
  ImagePtr green(cvCreateImage(size, IPL_DEPTH_8U, 1));
  ImagePtr red(cvCreateImage(size, IPL_DEPTH_8U, 1));
  // Mask holds the first channel until the last cvMax folds the other two into it.
  cvSplit(Difference, Mask, green.get(), red.get(), nullptr);
  cvMax(green.get(), red.get(), green.get());
  cvMax(green.get(), Mask, Mask);
}

void MakeKeyMask(IplImage* Mask, int Threshold) {
  cvThreshold(Mask, Mask, Threshold, 255.0, CV_THRESH_BINARY);
  // The threshold marks values above it, so inverting leaves 255 where the difference is at most
  // Threshold: at 30, a 30 is keyed and a 31 is not.
  cvNot(Mask, Mask);
}

void CompositeBackground(IplImage* Image, const IplImage* Mask) {
  cvCopy(Background.get(), Image, Mask);
}

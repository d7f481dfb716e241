#pragma once
// The image operations that turn a frame, the background model and a threshold into the output
// frame. Each output pixel is the Background pixel when the largest of its three channel
// differences from the model is at most the threshold, and the frame pixel otherwise.
// All images are 8-bit; frames, model and difference have 3 channels, the mask 1.

#include <opencv2/core/core_c.h>

// Replaces Background by a copy resized (bilinear) to the template's size and type.
// Throws std::invalid_argument for a template that is not an 8-bit 3-channel image.
void FitBackground(const IplImage* Template);
// Adds Image to the running mean held in Model; the first sample is a plain copy.
void AccumulateModel(IplImage* Model, const IplImage* Image, int& SampleCount);
// Mask = the largest of the three channels of Difference, per pixel.
void MaxOfChannels(const IplImage* Difference, IplImage* Mask);
// Turns the difference measure in Mask into the key: 255 within Threshold of the model, else 0.
void MakeKeyMask(IplImage* Mask, int Threshold);
// Copies Background into Image wherever Mask is non-zero.
void CompositeBackground(IplImage* Image, const IplImage* Mask);

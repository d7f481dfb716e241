#pragma once
// The display windows and the key wait. The video run talks to them through this, so tests can
// see what each window was shown and type keys; HighGuiDisplay is the real thing.

#include <opencv2/core/core_c.h>

class Display {
 public:
  virtual ~Display() = default;
  // Creating a window that already exists does nothing.
  virtual void NamedWindow(const char* name, int flags) = 0;
  virtual void ShowImage(const char* name, const IplImage* image) = 0;
  // The key typed in a display window within delay milliseconds, or -1.
  virtual int WaitKey(int delay) = 0;
};

class HighGuiDisplay final : public Display {
 public:
  void NamedWindow(const char* name, int flags) override;
  void ShowImage(const char* name, const IplImage* image) override;
  int WaitKey(int delay) override;
};

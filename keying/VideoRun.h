#pragma once
// A video run: open a camera or a file, then key every frame against the background model until
// the video ends, a stop is requested, or q or Esc is typed in a display window.

#include <optional>
#include <string>

#include "keying/Capture.h"
#include "keying/Display.h"

// What the run needs from the window that starts it.
class VideoHost {
 public:
  virtual bool CameraSelected() = 0;
  // The chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> ChooseVideoFile() = 0;
  // The difference threshold, 1 to 150.
  virtual int Threshold() = 0;
  // Modal: returns once the user has dismissed the message.
  virtual void ShowMessage(const std::string& text) = 0;
  // Handles every pending window event, then returns.
  virtual void PumpEvents() = 0;

 protected:
  ~VideoHost() = default;
};

// Runs on OpenCV's cameras and files and highgui's windows.
void RunVideo(VideoHost& host);
// The same run on the sources and display given.
void RunVideo(VideoHost& host, VideoSources& sources, Display& display);

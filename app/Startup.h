#pragma once
// The two pieces of state that outlive one event, and how the background picture comes to be.

#include "common/Image.h"

// The picture pasted behind the foreground; never null once the main window exists.
extern ImagePtr Background;
// Set by the stop button and by closing the main window; read by the video run once per frame.
extern bool StopRequested;

// Loads "naranjos.jpg" from the working directory, always as 3 channels; null when it does not
// load.
void LoadBackground();
// Puts a 100 x 100 red picture in place when no background picture was loaded.
void EnsureBackground();

#pragma once
// A video output device, such as the virtual camera v4l2loopback makes, checked before FFmpeg's
// video4linux2 output opens it: FFmpeg's own failure on a device of another kind says little.

#include <string>

// Throws MediaError, in words a user can act on, when path is not a video output device.
void CheckVideoOutputDevice(const std::string& path);

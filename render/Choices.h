#pragma once
// The line a job prints before keying: what it chose where the user left it open (where the plate
// comes from and how much of the scene it saw empty, what shows behind the subject and why, what
// is written), so that a surprise shows before the whole clip is keyed, not after.

#include <string>

#include "render/PlatePass.h"
#include "render/Settings.h"
#include "render/media/Formats.h"

std::string PlateChoice(const Settings& settings, const JobPlate& plate);
// defaultPictureRead: whether the working folder's default picture was there to use.
std::string BackdropChoice(const Settings& settings, bool defaultPictureRead);
std::string OutputChoice(const Settings& settings, const std::string& output,
                         const VideoEncoding& encoding);

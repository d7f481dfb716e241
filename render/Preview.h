#pragma once
// --preview TIME: one picture to judge the settings by before keying a whole clip. Its four tiles,
// each the frame's size: above, the frame at TIME and the plate, with the parts of the scene no
// frame showed empty in red and those where the key knows other looks of it in blue; below, the
// matte (white stays) and the frame as the render writes it (over a grey checkerboard when
// transparent).

#include <string>
#include <vector>

#include "render/Job.h"
#include "render/Settings.h"

// The frame at TIME is the first at or after it, the one --start TIME would write first.
// Throws as RunJob; InputError when the input ends before TIME.
JobReport WritePreview(const Settings& settings, const std::string& input,
                       const std::string& output, const std::vector<std::string>& protectedFiles,
                       const Work& work);

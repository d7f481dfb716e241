#pragma once
// One input (a file or a camera) keyed into one output (a file, or standard output): its plate, its
// backdrop, and the frames through the pipeline, written under a temporary name that becomes the
// output's only when it is complete.

#include <cstdint>
#include <string>
#include <vector>

#include "matte/Keyer.h"
#include "render/Settings.h"
#include "render/Work.h"

struct JobReport {
  int64_t frames = 0;
  int64_t damagedFrames = 0;
  int64_t droppedFrames = 0;  // live frames passed over because the output was slower
  std::vector<std::string> notes;
};

// What the settings have the key write: a composite, the frame with alpha, or the matte.
KeyOutput OutputKind(const Settings& settings);

// protectedFiles: files the output must never replace (every input, plate and backdrop). work hears
// of both phases.
// Throws InputError or MediaError (reading) for the input's faults; OutputError or MediaError
// (writing) for the output's; Interrupted. Nothing is left under output's name unless it returns.
JobReport RunJob(const Settings& settings, const std::string& input, const std::string& output,
                 const std::vector<std::string>& protectedFiles, const Work& work);

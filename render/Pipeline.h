#pragma once
// The road of every frame: read from the input, keyed, written to the output, with the input's
// sound carried alongside.

#include <cstdint>
#include <functional>

#include "matte/Keyer.h"
#include "media/InputFile.h"
#include "media/OutputFile.h"
#include "render/Backdrops.h"

struct PipelineEvents {
  std::function<void(int64_t done)> advance;
  std::function<bool()> stopRequested;
};

// Returns the frames written. backdrop: null when the keyer needs none. Throws MediaError, or
// Interrupted when a stop is requested.
int64_t RunPipeline(InputFile& input, Keyer& keyer, Backdrop* backdrop, OutputFile& output,
                    bool sound, const PipelineEvents& events);

#pragma once
// A clip whose true alpha is known, of camouflage: a figure standing against a painted wall, in an
// open jacket over a T-shirt of the wall's own colour (within the threshold of it, further than
// the noise), one hand on the hip, so that the wall shows through the crook of the arm, and the
// legs apart. The figure sways a few pixels from frame to frame. The same camera as the other made
// clips (RecordAsCamera).

#include <opencv2/core.hpp>

#include "GroundTruth.h"

// The same seed gives the same clip. shade scales how far the T-shirt is from the wall: at 1 its
// largest channel 14 levels.
GroundTruthClip MakeCamouflageClip(cv::Size size, int cleanCount, int frameCount, int seed,
                                   double shade = 1);

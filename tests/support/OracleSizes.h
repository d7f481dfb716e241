#pragma once
// The frame sizes the tiled clean-up steps are checked at against their plain whole-frame rule.

#include <opencv2/core.hpp>

// Sizes around the vector width and the refining tiles, frames of a pixel or two, one whose
// top and bottom tiles reach as far into it, and one wide enough for long rows of tiles.
inline const cv::Size OracleSizes[] = {{1, 1},   {2, 3},   {15, 1}, {16, 16}, {17, 5},  {33, 18},
                                       {40, 30}, {47, 35}, {64, 3}, {3, 64},  {20, 32}, {290, 20}};

#include "matte/KeyPlate.h"

std::vector<int64_t> PlateSampleIndices(int64_t frameCount, int count) {
  std::vector<int64_t> indices;
  if (frameCount <= 0 || count <= 0) return indices;
  if (frameCount <= count) {
    for (int64_t i = 0; i < frameCount; ++i) indices.push_back(i);
    return indices;
  }
  // The middle frame of each of count equal stretches; stretches longer than a frame never share
  // one.
  for (int64_t k = 0; k < count; ++k) indices.push_back((2 * k + 1) * frameCount / (2 * count));
  return indices;
}

#pragma once
// The plate a host keys against: a model of the empty scene, how many frames it is learnt from
// and which.

#include <cstdint>
#include <vector>

// How many frames a median plate takes from the whole input: an odd number, so that the median
// is a value one of them has, and enough that people crossing the scene are outvoted.
constexpr int MedianPlateSamples = 31;

// A live source's plate, when none is given: the median of its first seconds, with the scene
// empty.
constexpr double LivePlateSeconds = 3;

// The frames, of a clip of frameCount, that a median plate samples: count of them spread evenly
// over the whole clip, ascending and without repeats (every frame when the clip is shorter).
std::vector<int64_t> PlateSampleIndices(int64_t frameCount, int count);

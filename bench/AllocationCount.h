#pragma once
// Counts heap allocations made by anyone in this process (OpenCV's images included), so the
// benchmarks can report how many a keyed frame costs.

#include <cstdint>

std::uint64_t AllocationCount();

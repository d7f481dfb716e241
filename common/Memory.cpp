#include "common/Memory.h"

#include <malloc.h>

namespace {
constexpr int LargestReusedBlock = 32 << 20;  // glibc's ceiling for this setting
constexpr int KeptFreeMemory = 256 << 20;
}  // namespace

void KeepFrameBuffersInProcess() {
  mallopt(M_MMAP_THRESHOLD, LargestReusedBlock);
  mallopt(M_TRIM_THRESHOLD, KeptFreeMemory);
}

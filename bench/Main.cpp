// The benchmarks run with the process tuned as the program tunes itself at start.

#include <benchmark/benchmark.h>

#include "common/Memory.h"

int main(int argc, char** argv) {
  KeepFrameBuffersInProcess();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

#pragma once
// Every input of one invocation, one job after another: a failed file is reported and the others
// still run.

#include <string>
#include <vector>

#include "render/Interruption.h"
#include "render/Progress.h"
#include "render/Settings.h"

// What the run reads (inputs, plate, background), which nothing it writes may replace.
std::vector<std::string> FilesNotToReplace(const Settings& settings);

// Where an input's output goes: the -o name, or NAME-keyed.EXT in the output folder.
std::string OutputFor(const Settings& settings, const std::string& input);

// The message for a fault of the program itself (exit 70), not of the files: what it was doing,
// and that it is the program's fault. Without the program's name, as every error message here.
std::string InternalFault(const std::string& what);

// Runs every job and returns the exit status (render/ExitCode.h): the worst of the jobs'.
int RunBatch(const Settings& settings, Progress& progress, Interruption& interruption);

#pragma once
// Settings for a test of one clean-up step, with every other step that is on by default off.

#include "matte/KeySettings.h"

// Only the threshold and the step under test.
KeySettings Bare();

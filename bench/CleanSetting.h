#pragma once
// A threshold and clean-up to key with, how the quality tables name it, and the search that picks
// one parameter at a time: the way both the made clip's best setting and the shipped defaults are
// chosen.

#include <functional>
#include <string>
#include <vector>

#include "matte/KeySettings.h"

struct CleanSetting {
  int threshold;
  KeySettings settings;
};

// As the tables show it: "T 27, noise ×5.0, notches 2 at 0.2, N 100, R 2 eps 1e-02".
std::string Describe(const CleanSetting& c);

// One parameter's values to try and how a value is set.
struct SearchStep {
  std::vector<double> values;
  std::function<void(CleanSetting&, double)> apply;
};

// True when the first setting should replace the second, the best so far.
using SettingOrder = std::function<bool(const CleanSetting&, const CleanSetting&)>;

// From start, each step in turn keeps the best of its values with the others held; all the steps
// rounds times over.
CleanSetting OneAtATime(CleanSetting start, const std::vector<SearchStep>& steps, int rounds,
                        const SettingOrder& better);

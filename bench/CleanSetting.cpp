/*
 * Names a keying setting for the tables, leaving out clean-up that is switched off, and searches
 * for a setting one parameter at a time, judging candidates only through the caller's order.
 */
#include "CleanSetting.h"

#include <opencv2/core.hpp>

std::string Describe(const CleanSetting& c) {
  std::string text = "T " + std::to_string(c.threshold);
  const KeySettings& s = c.settings;
  if (s.softness > 0) text += ", S " + std::to_string(s.softness);
  if (s.noiseAware) text += cv::format(", noise ×%.1f", s.noiseScale);
  if (s.notchReach > 0 && s.weakShare < 1) {
    text += cv::format(", notches %d at %.1f", s.notchReach, s.weakShare);
  }
  if (s.despeckle > 0) text += ", N " + std::to_string(s.despeckle);
  if (s.refine > 0) text += cv::format(", R %d eps %.0e", s.refine, s.refineEps);
  return text;
}

CleanSetting OneAtATime(CleanSetting start, const std::vector<SearchStep>& steps, int rounds,
                        const SettingOrder& better) {
  for (int round = 0; round < rounds; ++round) {
    for (const SearchStep& step : steps) {
      CleanSetting best = start;
      for (const double value : step.values) {
        // Candidates branch from start, not from best, so values tried within a step never build
        // on each other; a step without values leaves start as it was.
        CleanSetting candidate = start;
        step.apply(candidate, value);
        if (better(candidate, best)) best = candidate;
      }
      start = best;
    }
  }
  return start;
}

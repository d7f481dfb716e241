#pragma once
// Which options of fondilux-render exclude or need which: one table, checked in one place, with
// the message each breach gets. What depends on the values given (-o - with --codec, --refine 0
// with --solve-edges) is checked beside the options, in render/Options.cpp.

#include <string>
#include <vector>

enum class Relation {
  Excludes,    // none of the others may come with it
  Needs,       // one of the others must come with it
  OneAtMost,   // of the options, no two together; the others are unused
  AllowsOnly,  // nothing but the others may come with it
};

// When any of options is given, it must keep relation to others, or the message is the error.
// The message may name {option} (the first of options given) and {other} (the first of others
// given), quote their values as {option=} and {other=}, or list {given} (every option given,
// for OneAtMost).
struct OptionRule {
  std::vector<std::string> options;
  Relation relation;
  std::vector<std::string> others;
  std::string message;
};

// An option on the command line, by the name CLI11 knows it by ("--output" for -o, "inputs" for
// the inputs), with the text last given to it.
struct GivenOption {
  std::string name;
  std::string value;
};

// Every rule, in the order they are checked.
const std::vector<OptionRule>& OptionRules();

// Throws UsageError with the message of the first rule that the options given break.
void CheckOptionRules(const std::vector<GivenOption>& given);

// The render's command line: the input's lines are the words. A UsageError is the answer to a bad
// command line; anything else escaping ParseOptions is a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/Options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  if (words.back().empty()) words.pop_back();
  try {
    ParseOptions(words);
  } catch (const UsageError&) {
  }
  return 0;
}

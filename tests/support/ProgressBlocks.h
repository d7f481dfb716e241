#pragma once
// fondilux-render's --progress as a script reads it: blocks of key=value lines, each ended by its
// progress= line.

#include <gtest/gtest.h>

#include <istream>
#include <map>
#include <string>
#include <vector>

using ProgressBlock = std::map<std::string, std::string>;

// Fails the test on a line that is not key=value, or on lines after the last progress=.
inline std::vector<ProgressBlock> ReadProgressBlocks(std::istream& lines) {
  std::vector<ProgressBlock> blocks(1);
  for (std::string line; std::getline(lines, line);) {
    const size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << "not key=value: " << line;
    if (equals == std::string::npos) continue;
    blocks.back()[line.substr(0, equals)] = line.substr(equals + 1);
    if (line.rfind("progress=", 0) == 0) blocks.emplace_back();
  }
  EXPECT_TRUE(blocks.back().empty()) << "lines after the last progress=";
  blocks.pop_back();
  return blocks;
}

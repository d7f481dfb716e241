// The real fondilux-render's --progress, read as a script would: key=value lines, each block ended
// by progress=continue, the last by progress=end.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/Commands.h"
#include "support/ProgressBlocks.h"
#include "support/TestImages.h"

namespace {

const std::string Render = FONDILUX_RENDER;

// Binary mode keeps each byte as it is on disk, so two calls can be compared to show whether a
// file changed. A path that cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// GoogleTest builds a new fixture for each test, so no test finds another's files: each one makes
// its own clip.mkv.
class RenderProgressTest : public ::testing::Test {
 protected:
  ScratchFolder folder_;
};

TEST_F(RenderProgressTest, AScriptFollowsTheJobThroughBothPhasesToProgressEnd) {
  ASSERT_EQ(
      RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=64x48:r=25:d=2 -c:v ffv1 clip.mkv").status,
      0);
  struct Case {
    std::string name;
    std::string arguments;
    std::string read;  // where the blocks are read from
  };
  // Both cases run in the same folder and write keyed.mkv, so the second needs --overwrite to get
  // past the first one's output. The shell redirection puts standard output in a file, which lets
  // both cases be read back the same way.
  const Case cases[] = {
      {"to a file", "-o keyed.mkv --progress progress.txt", "progress.txt"},
      {"to standard output", "-o keyed.mkv --overwrite --progress - > stdout.txt", "stdout.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run = RunShell(Checked(Render) + " clip.mkv -q " + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream file(c.read);
    const std::vector<ProgressBlock> blocks = ReadProgressBlocks(file);

    // Fatal on purpose: front() and back() below are undefined on an empty list.
    ASSERT_GE(blocks.size(), 3u);
    // The plate pass first, counting frames it reads; then the key, over the clip's 50 frames.
    EXPECT_EQ(blocks.front().at("phase"), "placa");
    EXPECT_EQ(blocks.back().at("phase"), "clave");
    // The source runs 2 seconds at 25 frames a second, hence 50.
    EXPECT_EQ(blocks.back().at("frame"), "50");
    EXPECT_EQ(blocks.back().at("total"), "50");
    EXPECT_EQ(blocks.back().at("remaining"), "0.000");
    EXPECT_EQ(blocks.back().at("progress"), "end");
    double elapsed = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      SCOPED_TRACE("block " + std::to_string(i));
      const ProgressBlock& block = blocks[i];
      for (const char* key : {"input", "output", "phase", "frame", "total", "dropped", "fps",
                              "elapsed", "remaining", "progress"}) {
        EXPECT_EQ(block.count(key), 1u) << key;
      }
      EXPECT_EQ(block.at("input"), "clip.mkv");
      EXPECT_EQ(block.at("output"), "keyed.mkv");
      // With three blocks, indices 0 and 1 must say continue and index 2 end, so an early end
      // fails as surely as a missing one.
      EXPECT_EQ(block.at("progress"), i + 1 == blocks.size() ? "end" : "continue");
      // One clock for the whole job: it never goes back when the key follows the plate.
      EXPECT_GE(std::stod(block.at("elapsed")), elapsed);
      elapsed = std::stod(block.at("elapsed"));
      EXPECT_LE(std::stoll(block.at("frame")), std::stoll(block.at("total")));
    }
  }
}

TEST_F(RenderProgressTest, APartNamesItselfAndCountsItsOwnFramesAndTheJoinCountsTheWhole) {
  ASSERT_EQ(
      RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=64x48:r=25:d=2 -c:v ffv1 clip.mkv").status,
      0);
  const std::string render = Checked(Render) + " ";
  // One saved plate serves all four parts; --join refuses a part that was keyed with another
  // plate.
  ASSERT_EQ(RunShell(render + "clip.mkv --plate-only --save-plate plate.png -q").status, 0);
  std::string parts;
  for (const char* part : {"1", "2", "3", "4"}) {
    const std::string name = std::string("part") + part + ".mkv";
    const std::string progress = std::string("part") + part + ".txt";
    const CommandResult run = RunShell(render + "clip.mkv -o " + name + " --part " + part +
                                       "/4 --plate plate.png -q --progress " + progress);
    ASSERT_EQ(run.status, 0) << run.err;
    parts += " " + name;
    // Only the second part's progress is checked, but the loop still has to render all four, as
    // the join below takes them all.
    if (std::string(part) != "2") continue;
    std::ifstream file(progress);
    const std::vector<ProgressBlock> blocks = ReadProgressBlocks(file);
    ASSERT_FALSE(blocks.empty());
    for (const ProgressBlock& block : blocks) EXPECT_EQ(block.at("part"), "2/4");
    // Frames 12 to 24 of the clip's 50.
    EXPECT_EQ(blocks.back().at("frame"), "13");
    // Both ends count, 24 - 12 + 1 = 13: a part measures itself against its own frames and not the
    // clip's 50.
    EXPECT_EQ(blocks.back().at("total"), "13");
  }
  const CommandResult join =
      RunShell(render + "--join" + parts + " -o whole.mkv -q --progress join.txt");
  ASSERT_EQ(join.status, 0) << join.err;
  std::ifstream file("join.txt");
  const std::vector<ProgressBlock> blocks = ReadProgressBlocks(file);
  ASSERT_FALSE(blocks.empty());
  EXPECT_EQ(blocks.back().at("phase"), "unión");
  EXPECT_EQ(blocks.back().at("frame"), "50");
  EXPECT_EQ(blocks.back().at("total"), "50");
  // A join covers the whole clip, so the key that named the part in the blocks above must be
  // absent, not just empty.
  EXPECT_EQ(blocks.back().count("part"), 0u);
}

TEST_F(RenderProgressTest, RefusesToShareStandardOutputWithTheVideoOrToWriteOverAnInput) {
  ASSERT_EQ(
      RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=64x48:r=25:d=1 -c:v ffv1 clip.mkv").status,
      0);
  const std::string input = ReadAll("clip.mkv");
  // The last spelling reaches the same file through ./, so comparing the two arguments as text
  // would not catch it.
  for (const char* arguments : {"-o - --progress -", "-o keyed.mkv --progress clip.mkv",
                                "-o keyed.mkv --progress ./clip.mkv"}) {
    SCOPED_TRACE(arguments);
    const CommandResult run = RunShell(Checked(Render) + " clip.mkv " + arguments);
    EXPECT_EQ(run.status, 2);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(run.err.rfind("fondilux-render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("--progress"), std::string::npos) << run.err;
    // The clip was read before the loop, so a run that truncated it before refusing would show
    // here.
    EXPECT_EQ(ReadAll("clip.mkv"), input);
    EXPECT_FALSE(std::filesystem::exists("keyed.mkv"));
  }
}

}  // namespace

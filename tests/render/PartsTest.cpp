// Which frames each part of a clip keys.

#include "render/Parts.h"

#include <gtest/gtest.h>

#include "render/Errors.h"

namespace {

// Each length is checked against integer division: 10 frames in 4 parts gives parts of 2 or 3
// frames.
TEST(Parts, EveryFrameGoesToExactlyOnePartInOrderAndThePartsDifferByAFrameAtMost) {
  for (const int64_t frames : {1, 2, 7, 10, 42, 15000, 15001}) {
    for (const int count : {1, 2, 3, 4, 7}) {
      // Too few frames for the parts is an error, which the next test covers; here 1 frame in 2
      // parts is skipped.
      if (frames < count) continue;
      SCOPED_TRACE(std::to_string(frames) + " frames in " + std::to_string(count) + " parts");
      int64_t next = 0;
      for (int index = 1; index <= count; ++index) {
        const FrameSpan span = FramesOfPart({index, count}, frames, "clip.mkv");
        EXPECT_EQ(span.first, next) << "part " << index;
        const int64_t length = span.last - span.first + 1;
        EXPECT_GE(length, frames / count);
        EXPECT_LE(length, frames / count + 1);
        next = span.last + 1;
      }
      // next is now one past the last part's end, so equality shows that no frame was left over or
      // invented.
      EXPECT_EQ(next, frames);
    }
  }
}

TEST(Parts, AClipOfFewerFramesThanPartsIsRefusedByName) {
  try {
    FramesOfPart({1, 4}, 3, "short.mkv");
    ADD_FAILURE() << "accepted";
  } catch (const InputError& error) {
    EXPECT_NE(std::string(error.what()).find("«short.mkv» tiene 3 fotogramas"), std::string::npos)
        << error.what();
  }
}

}  // namespace

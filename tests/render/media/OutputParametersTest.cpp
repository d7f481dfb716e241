/*
 * Checks ChooseOutputParameters with a table: a source video and an output request go in, and the
 * chosen pixel format, time base, colour tags and notes are compared field by field with the
 * expected ones. Each source shares one tick length, so a different time base in a result shows
 * that the frame rate was used instead. A second test passes encoder names that have to be refused
 * with MediaError.
 */
#include "render/media/OutputParameters.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/media/FFmpegError.h"

namespace {

// About 29.97 frames per second. A container that counts frames needs the inverse, 1001/30000, as
// its time base, which the first AVI case expects.
const Rational Ntsc{30000, 1001};
// Has no usable inverse, as turning it over would give 1/0, so the case that uses it expects the
// source's ticks.
const Rational Unknown{0, 1};
// One frame at the Ntsc rate lasts exactly 1001 of these ticks. The value has to differ from the
// frame-counting time bases expected below, or the cases could not tell which of the two was
// chosen.
const Rational Mp4Ticks{1, 30000};

SourceVideo Source(int width, int height, ColourFamily family, bool fullRange,
                   Rational rate = Ntsc) {
  return {width, height, family, fullRange, rate, Mp4Ticks};
}

// The rows fill these by position. A request reads container, encoder, pixel format and whether
// alpha is wanted; the three flags in expected are tagsColour, fullRange and keepsMatrix, in that
// order.
struct Case {
  const char* proves;
  SourceVideo source;
  OutputRequest request;
  OutputParameters expected;
};

// Folds the notes into one string, so a difference in number, order or wording shows in a single
// comparison. No notes give an empty string.
std::string Joined(const std::vector<std::string>& notes) {
  std::string all;
  for (const std::string& note : notes) all += note + "; ";
  return all;
}

TEST(OutputParameters, FollowTheSourceWithinWhatTheContainerAndEncoderTake) {
  constexpr auto Yuv = ColourFamily::Yuv;
  constexpr auto Rgb = ColourFamily::Rgb;
  constexpr auto Gray = ColourFamily::Gray;
  // Many rows differ from a neighbour in one respect, so a failure points at one rule: 641x361
  // becomes yuv444p with a note under libx264, but stays yuv420p without one under libvpx-vp9.
  // Only the avi and yuv4mpegpipe rows with a known rate expect its inverse, as 25/1 gives 1/25.
  const Case cases[] = {
      {"an even-sized limited-range source keeps its format, times and matrix",
       Source(640, 360, Yuv, false),
       {"mp4", "libx264", "yuv420p", false},
       {"yuv420p", Mp4Ticks, true, false, true, {}}},
      {"an odd size that H.264 cannot subsample gets full colour, and says so",
       Source(641, 361, Yuv, false),
       {"mp4", "libx264", "yuv420p", false},
       {"yuv444p", Mp4Ticks, true, false, true, {"yuv444p por el tamaño impar"}}},
      {"an odd width alone is as odd as both",
       Source(641, 360, Yuv, false),
       {"mkv", "libx264", "yuv420p", false},
       {"yuv444p", Mp4Ticks, true, false, true, {"yuv444p por el tamaño impar"}}},
      {"codecs other than H.264 and H.265 keep subsampling an odd size",
       Source(641, 361, Yuv, false),
       {"webm", "libvpx-vp9", "yuv420p", false},
       {"yuv420p", Mp4Ticks, true, false, true, {}}},
      {"a full-range source goes into H.264 in limited range, which every player shows right",
       Source(640, 360, Yuv, true),
       {"mp4", "libx264", "yuv420p", false},
       {"yuv420p", Mp4Ticks, true, false, true, {}}},
      {"and into H.265 alike, even where a full-range format is asked for",
       Source(640, 360, Yuv, true),
       {"mp4", "libx265", "yuvj420p", false},
       {"yuv420p", Mp4Ticks, true, false, true, {}}},
      {"a full-range source stays full range in other codecs",
       Source(640, 360, Yuv, true),
       {"webm", "libvpx-vp9", "yuv420p", false},
       {"yuv420p", Mp4Ticks, true, true, true, {}}},
      {"a grey source carries its range like a YUV one",
       Source(640, 360, Gray, true),
       {"webm", "libvpx-vp9", "yuv420p", false},
       {"yuv420p", Mp4Ticks, true, true, true, {}}},
      {"an RGB source gets the usual limited range and no matrix, whatever it was tagged",
       Source(640, 360, Rgb, true),
       {"mp4", "libx264", "yuv420p", false},
       {"yuv420p", Mp4Ticks, true, false, false, {}}},
      {"AVI counts frames, and a full-range format is tagged full even from a limited source",
       Source(640, 360, Yuv, false),
       {"avi", "mjpeg", "yuvj420p", false},
       {"yuvj420p", {1001, 30000}, true, true, true, {}}},
      {"AVI keeps the source's times when the rate is unknown",
       Source(640, 360, Yuv, false, Unknown),
       {"avi", "mjpeg", "yuvj420p", false},
       {"yuvj420p", Mp4Ticks, true, true, true, {}}},
      {"Motion JPEG asked for in a plain format elsewhere than AVI is full range, as JPEG is",
       Source(640, 360, Yuv, false),
       {"matroska", "mjpeg", "yuv420p", false},
       {"yuv420p", Mp4Ticks, true, true, true, {}}},
      {"YUV4MPEG2 counts frames too",
       Source(640, 360, Yuv, false, {25, 1}),
       {"yuv4mpegpipe", "wrapped_avframe", "yuv420p", false},
       {"yuv420p", {1, 25}, true, false, true, {}}},
      {"a PNG sequence keeps the times, in RGB with no colour tags",
       Source(641, 361, Yuv, true),
       {"image2", "png", "rgb24", false},
       {"rgb24", Mp4Ticks, false, false, false, {}}},
      {"a PNG sequence with alpha is RGBA",
       Source(640, 360, Yuv, false),
       {"image2", "png", "rgba", true},
       {"rgba", Mp4Ticks, false, false, false, {}}},
      {"a lossless encoder gets the format that keeps BGRA frames exactly",
       Source(640, 360, Yuv, false),
       {"matroska", "ffv1", "yuv420p", true},
       {"bgra", Mp4Ticks, false, false, false, {}}},
      {"alpha in a format that carries it",
       Source(640, 360, Yuv, false),
       {"mov", "prores_ks", "yuva444p10le", true},
       {"yuva444p10le", Mp4Ticks, true, false, true, {}}},
      {"alpha asked of a codec without it is noted",
       Source(640, 360, Yuv, false),
       {"mp4", "libx264", "yuv420p", true},
       {"yuv420p", Mp4Ticks, true, false, true, {"el códec libx264 no guarda transparencia"}}},
  };
  for (const Case& c : cases) {
    // Names the row in each failure. The checks below are EXPECT, so one wrong field does not hide
    // the others or the remaining rows.
    SCOPED_TRACE(c.proves);
    const OutputParameters chosen = ChooseOutputParameters(c.source, c.request);
    EXPECT_EQ(chosen.pixelFormat, c.expected.pixelFormat);
    // Compared as two numbers, so an equal fraction in other terms, such as 2/50 for 1/25, would
    // fail.
    EXPECT_EQ(chosen.timeBase.num, c.expected.timeBase.num);
    EXPECT_EQ(chosen.timeBase.den, c.expected.timeBase.den);
    EXPECT_EQ(chosen.tagsColour, c.expected.tagsColour);
    EXPECT_EQ(chosen.fullRange, c.expected.fullRange);
    EXPECT_EQ(chosen.keepsMatrix, c.expected.keepsMatrix);
    EXPECT_EQ(Joined(chosen.notes), Joined(c.expected.notes));
  }
}

TEST(OutputParameters, AnEncoderFFmpegDoesNotHaveIsAnError) {
  // The first name matches no encoder; aac is one FFmpeg does have, but for sound, so finding the
  // name is not enough.
  for (const char* encoder : {"no-such-encoder", "aac"}) {
    SCOPED_TRACE(encoder);
    EXPECT_THROW(ChooseOutputParameters(Source(640, 360, ColourFamily::Yuv, false),
                                        {"mp4", encoder, "yuv420p", false}),
                 MediaError);
  }
}

}  // namespace

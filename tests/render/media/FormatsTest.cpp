/*
 * Pins down how an output name and the wish for alpha choose an encoder, a pixel format and
 * options, and which formats the messages list. A table of names goes through DefaultEncoding(),
 * and both the answer and the expectation are turned into text by Described() before they are
 * compared. Names with no sure choice must give nullopt.
 */
#include "render/media/Formats.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

struct Chosen {
  std::string path;
  bool alpha;
  std::optional<VideoEncoding> expected;  // nullopt: the render refuses to guess
};

// Gives, for example, "libx264 yuv420p crf=18", so a mismatch prints readably. Options keep their
// order, so the same ones in another order would not match.
std::string Described(const std::optional<VideoEncoding>& encoding) {
  if (!encoding) return "none";
  std::string text = encoding->encoder + " " + encoding->pixelFormat;
  for (const auto& [name, value] : encoding->options) text += " " + name + "=" + value;
  return text;
}

TEST(Formats, TheOutputNameChoosesTheEncoderAsAUserOfFFmpegWould) {
  const Options h264 = {{"crf", "18"}};
  // libvpx-vp9 holds a constant quality only when crf comes with a bitrate of 0.
  const Options vp9 = {{"crf", "24"}, {"b", "0"}};
  // K.MP4 shows that case is ignored, and dir.mp4/k that a dot in a folder's name is no extension.
  const Chosen cases[] = {
      {"k.mp4", false, VideoEncoding{"libx264", "yuv420p", h264}},
      {"K.MP4", false, VideoEncoding{"libx264", "yuv420p", h264}},
      {"k.mkv", false, VideoEncoding{"libx264", "yuv420p", h264}},
      {"k.mov", false, VideoEncoding{"libx264", "yuv420p", h264}},
      {"k.webm", false, VideoEncoding{"libvpx-vp9", "yuv420p", vp9}},
      {"k.avi", false,
       VideoEncoding{"mjpeg", "yuvj420p", {{"flags", "+qscale"}, {"global_quality", "354"}}}},
      {"f/%05d.png", false, VideoEncoding{"png", "rgb24", {}}},
      {"k.y4m", false, VideoEncoding{"wrapped_avframe", "yuv420p", {}}},
      {"-", false, VideoEncoding{"wrapped_avframe", "yuv420p", {}}},
      {"/dev/video10", false, VideoEncoding{"rawvideo", "yuv420p", {}}},
      {"k.mov", true, VideoEncoding{"prores_ks", "yuva444p10le", {{"profile", "4444"}}}},
      {"k.webm", true, VideoEncoding{"libvpx-vp9", "yuva420p", vp9}},
      {"k.mkv", true, VideoEncoding{"ffv1", "bgra", {}}},
      {"f/%05d.png", true, VideoEncoding{"png", "rgba", {}}},
      // A single picture is no video, and a sequence is only of .png pictures.
      {"k.png", false, std::nullopt},
      {"f/%05d.jpg", false, std::nullopt},
      {"%03d.mp4", false, std::nullopt},
      {"k.xyz", false, std::nullopt},
      {"k", false, std::nullopt},
      {"dir.mp4/k", false, std::nullopt},
      // What cannot carry alpha is refused rather than written opaque.
      {"k.mp4", true, std::nullopt},
      {"k.avi", true, std::nullopt},
      {"k.y4m", true, std::nullopt},
      {"-", true, std::nullopt},
      {"/dev/video10", true, std::nullopt},
  };
  for (const Chosen& c : cases) {
    SCOPED_TRACE(c.path + (c.alpha ? " with alpha" : ""));
    EXPECT_EQ(Described(DefaultEncoding(c.path, c.alpha)), Described(c.expected));
  }
}

TEST(Formats, MessagesListTheFormatsTheRenderChoosesFor) {
  EXPECT_EQ(KnownFormats(), ".mp4, .mkv, .mov, .webm, .avi, secuencia .png (%05d.png)");
  // These are the same four kinds that get an encoding with alpha in the table above, so a change
  // to one calls for a change to the other.
  EXPECT_EQ(AlphaFormats(), ".mov, .webm, .mkv, secuencia .png (%05d.png)");
  EXPECT_EQ(RawFormats(), ".y4m");
}

}  // namespace

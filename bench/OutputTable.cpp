// Not a measurement: the table of outputs docs/render.md shows, printed from the render's own
// choice of encoder for each kind of output name, so that the page cannot drift from the code.

#include <cstdio>
#include <optional>
#include <string>

#include "DocsTable.h"
#include "render/media/Formats.h"

namespace {

std::string Shown(const std::optional<VideoEncoding>& encoding) {
  if (!encoding) return "refused";
  std::string text = "`" + encoding->encoder + "`, " + encoding->pixelFormat;
  for (const auto& [name, value] : encoding->options) text += ", `" + name + " " + value + "`";
  return text;
}

}  // namespace

int main() {
  // One name of each kind the render tells apart: by extension, a picture sequence, standard
  // output and a virtual camera.
  const char* const outputs[] = {"clip.mp4",  "clip.mov",        "clip.mkv",
                                 "clip.webm", "clip.avi",        "clip.y4m",
                                 "-",         "frames/%05d.png", "/dev/video9"};
  BeginTable("outputs");
  std::printf(
      "| output | encoder, pixel format, options | with `--transparent` |\n|---|---|---|\n");
  for (const char* output : outputs) {
    std::printf("| `%s` | %s | %s |\n", output, Shown(DefaultEncoding(output, false)).c_str(),
                Shown(DefaultEncoding(output, true)).c_str());
  }
  EndTable();
  return 0;
}

/*
 * Chooses once, before the first frame, whether frames can be keyed in their YUV planes; the step
 * it returns still checks each frame and falls back to its picture.
 */
#include "render/KeySteps.h"

#include <memory>

KeyStep KeyInto(Keyer& keyer, Backdrop* backdrop, InputFile& source, const OutputFile& output) {
  const std::optional<YuvLayout> layout = source.Layout();
  std::shared_ptr<PlanarBackdrop> planar;
  if (backdrop && keyer.PlanesCarryKey() && layout && layout == output.Layout()) {
    source.KeepPlanes();
    // Held by shared_ptr so that it lives as long as the step, and copies of the step draw from
    // the same one.
    planar = std::make_shared<PlanarBackdrop>(*backdrop, *layout, source.FrameSize());
  }
  return [&keyer, backdrop, &output, planar, none = cv::Mat()](const VideoFrame& frame,
                                                               VideoFrame& out) {
    if (planar && !frame.planes.Empty()) {
      keyer.KeyPlanes(frame.image, frame.planes, planar->Next(), out.planes);
      return;
    }
    // A frame whose planes are not in the output's layout (its format changed mid-stream).
    out.planes = YuvImage();
    output.ShapeFrame(out.image);
    keyer.Key(frame.image, backdrop ? backdrop->Next() : none, out.image);
  };
}

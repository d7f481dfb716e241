#include "render/KeySteps.h"

#include <memory>

namespace {

// The keyed plate in the frames' planes, converted again only when it changes.
class PlanarPlate {
 public:
  PlanarPlate(const YuvLayout& layout, cv::Size size) : converter_(layout, size) {}

  const YuvImage& Of(const cv::Mat& plate, uint64_t version) {
    if (planes_.Empty() || version != version_) {
      converter_.Convert(plate, planes_);
      version_ = version;
    }
    return planes_;
  }

 private:
  YuvConverter converter_;
  YuvImage planes_;
  uint64_t version_ = 0;
};

}  // namespace

KeyStep KeyInto(Keyer& keyer, Backdrop* backdrop, InputFile& source, const OutputFile& output) {
  const std::optional<YuvLayout> layout = source.Layout();
  std::shared_ptr<PlanarBackdrop> planar;
  std::shared_ptr<PlanarPlate> plate;
  if (backdrop && keyer.PlanesCarryKey() && layout && layout == output.Layout()) {
    source.KeepPlanes();
    planar = std::make_shared<PlanarBackdrop>(*backdrop, *layout, source.FrameSize());
    plate = std::make_shared<PlanarPlate>(*layout, source.FrameSize());
  }
  return [&keyer, backdrop, &output, planar, plate, none = cv::Mat()](const VideoFrame& frame,
                                                                      VideoFrame& out) {
    if (planar && !frame.planes.Empty()) {
      keyer.KeyPlanes(
          frame.image, frame.planes, planar->Next(),
          [&](const cv::Mat& keyed, uint64_t version) -> const YuvImage& {
            return plate->Of(keyed, version);
          },
          out.planes);
      return;
    }
    // A frame whose planes are not in the output's layout (its format changed mid-stream).
    out.planes = YuvImage();
    output.ShapeFrame(out.image);
    keyer.Key(frame.image, backdrop ? backdrop->Next() : none, out.image);
  };
}

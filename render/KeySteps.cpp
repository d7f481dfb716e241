#include "render/KeySteps.h"

#include <algorithm>
#include <deque>
#include <memory>

namespace {

// The keyed plate in the frames' planes, converted again only for a plate it has not kept: a
// camera's exposure swings between a few neighbouring plates.
class PlanarPlate {
 public:
  PlanarPlate(const YuvLayout& layout, cv::Size size) : converter_(layout, size) {}

  const YuvImage& Of(const cv::Mat& plate, uint64_t version) {
    auto kept = std::find_if(kept_.begin(), kept_.end(),
                             [&](const Kept& k) { return k.version == version; });
    if (kept == kept_.end()) {
      Kept converted{version,
                     kept_.size() == KeptPlates ? std::move(kept_.back().planes) : YuvImage()};
      if (kept_.size() == KeptPlates) kept_.pop_back();
      converter_.Convert(plate, converted.planes);
      kept_.push_front(std::move(converted));
    } else if (kept != kept_.begin()) {
      std::rotate(kept_.begin(), kept, kept + 1);
    }
    return kept_.front().planes;
  }

 private:
  static constexpr size_t KeptPlates = 4;
  struct Kept {
    uint64_t version;
    YuvImage planes;
  };
  YuvConverter converter_;
  std::deque<Kept> kept_;  // the most recently used first
};

}  // namespace

KeyStep KeyInto(Keyer& keyer, BackdropSource* backdrop, InputFile& source,
                const OutputFile& output) {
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

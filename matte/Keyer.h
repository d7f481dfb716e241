#pragma once
// One keyed frame from one input frame: the key, then what the output carries.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "common/YuvImage.h"
#include "matte/GarbageMatte.h"
#include "matte/KeySettings.h"

class Keyer {
 public:
  // plate: 8-bit BGR; noise: the plate's noise map (KeyPlate), or empty; threshold 0 to 255.
  Keyer(cv::Mat plate, const cv::Mat& noise, int threshold, const KeySettings& settings,
        KeyOutput output);
  ~Keyer();
  Keyer(Keyer&&) noexcept;
  Keyer& operator=(Keyer&&) noexcept;

  // frame: 8-bit BGR of the plate's size; backdrop: the same, read only for Composite. out is
  // reused when it already has the output's size and type.
  void Key(const cv::Mat& frame, const cv::Mat& backdrop, cv::Mat& out);
  // The plate in the frames' planes: given the keyed plate and its version, the same planes for as
  // long as the version stays.
  using PlateInPlanes = std::function<const YuvImage&(const cv::Mat& plate, uint64_t version)>;
  // The same composite written in a YUV format's planes, for a source and output that share it:
  // frame is keyed as above; planes is that frame as decoded, backdrop the backdrop in its format.
  // Only for Composite without shadows cast on the backdrop (PlanesCarryKey).
  void KeyPlanes(const cv::Mat& frame, const YuvImage& planes, const YuvImage& backdrop,
                 const PlateInPlanes& plateInPlanes, YuvImage& out);
  bool PlanesCarryKey() const;

  // How many frames before one its key reads (a still edge keeps its last few frames' solves): a
  // run that starts part way through a clip keys that many first, and gives the frames a whole
  // run gives. 0 when each frame alone decides its key.
  static int FramesBefore(const KeySettings& settings);
  // A frame before the first wanted, keyed for what the next frames' keys read of it.
  void Lead(const cv::Mat& frame);
  // The next frame is keyed as though no frame came before it: for a host that seeks.
  void Forget();

  // The scene's other looks per pixel, as a KeyPlate has them; none for a scene of one look.
  void KnowLooks(std::vector<cv::Mat> looks);

  // Parts of the frame settled by hand from here on, whatever the key finds there; the garbage
  // matte's mask must be the plate's size.
  void Settle(GarbageMatte garbage);

  const cv::Mat& Plate() const;
  KeyOutput Output() const;

 private:
  // The clean key and what each frame reuses, behind the interface.
  struct State;
  std::unique_ptr<State> state_;
};

#include "render/Preview.h"

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/Composite.h"
#include "matte/Keyer.h"
#include "matte/Plate.h"
#include "render/BackdropSource.h"
#include "render/Errors.h"
#include "render/MaskFile.h"
#include "render/PlatePass.h"
#include "render/SafeOutput.h"
#include "render/media/InputFile.h"

namespace {

// Red over the unseen parts, blue where the scene has other looks the key knows: strong enough
// to see at a glance, light enough to see through.
constexpr double Tint = 0.5;
const cv::Scalar Red(0, 0, 255);
const cv::Scalar Blue(255, 0, 0);
constexpr int CheckerSquare = 16;

std::string SecondsText(double seconds) {
  std::ostringstream text;
  text.precision(3);
  text << std::fixed << seconds;
  return text.str();
}

// Tints marked where where (8-bit) is set, and outlines it.
void Mark(const cv::Mat& plate, const cv::Mat& where, const cv::Scalar& colour, cv::Mat& marked) {
  if (where.empty() || cv::countNonZero(where) == 0) return;
  cv::Mat tinted;
  cv::addWeighted(plate, 1 - Tint, cv::Mat(plate.size(), plate.type(), colour), Tint, 0, tinted);
  tinted.copyTo(marked, where);
  std::vector<std::vector<cv::Point>> outlines;
  cv::findContours(where, outlines, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
  cv::drawContours(marked, outlines, -1, colour, 2);
}

// The plate, red where no frame showed the scene and the key knows no other look, blue where it
// does.
cv::Mat MarkPlate(const JobPlate& plate) {
  cv::Mat marked = plate.image.clone();
  const cv::Mat several = SeveralLooks(plate.image, plate.look);
  if (!plate.unseen.empty()) Mark(plate.image, plate.unseen & ~several, Red, marked);
  Mark(plate.image, several, Blue, marked);
  return marked;
}

// What the render writes, as a BGR tile: a transparent frame over a checkerboard.
cv::Mat Shown(const cv::Mat& written) {
  if (written.channels() == 3) return written;
  if (written.channels() == 1) {
    cv::Mat bgr;
    cv::cvtColor(written, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
  }
  cv::Mat board(written.size(), CV_8UC3);
  for (int y = 0; y < board.rows; ++y) {
    for (int x = 0; x < board.cols; ++x) {
      // Squares alternate by the parity of their column plus row: x=20, y=5 gives 1+0, light;
      // x=20, y=20 gives 1+1, dark.
      const uchar grey = ((x / CheckerSquare + y / CheckerSquare) % 2) ? 160 : 96;
      board.at<cv::Vec3b>(y, x) = {grey, grey, grey};
    }
  }
  cv::Mat colour, alpha, out;
  cv::cvtColor(written, colour, cv::COLOR_BGRA2BGR);
  cv::extractChannel(written, alpha, 3);
  CompositeOver(colour, alpha, board, out);
  return out;
}

}  // namespace

JobReport WritePreview(const Settings& settings, const std::string& input,
                       const std::string& output, const std::vector<std::string>& protectedFiles,
                       const Work& work) {
  SafeOutput target(output, settings.overwrite, protectedFiles);
  const cv::Mat mask = ReadMask(settings);
  const double at = settings.preview.value_or(0);
  const int64_t frameCount = InputFile(input).CountFrames();
  if (frameCount == 0) throw InputError("«" + input + "» no tiene ningún fotograma de vídeo.");
  const JobPlate plate = BuildPlate(settings, input, frameCount, work);

  // The frame at the time, counted as TimeWindow counts for --start.
  InputFile source(input, settings.threads);
  work.Start(Phase::Key, 0);
  VideoFrame frame;
  const double tick = source.SecondsPerTick();
  std::optional<int64_t> first;
  int64_t index = 0;
  double last = 0;
  // The frames before it that its key reads.
  const size_t leadFrames = Keyer::FramesBefore(settings.key);
  std::deque<cv::Mat> lead;
  for (;; ++index) {
    work.StopIfRequested();
    if (index > 0 && leadFrames > 0) {
      // The frame read last joins them, and the one they let go takes the next read: no copies.
      cv::Mat spare;
      if (lead.size() == leadFrames) {
        spare = std::move(lead.front());
        lead.pop_front();
      }
      lead.push_back(std::move(frame.image));
      frame.image = std::move(spare);
    }
    if (!source.Read(frame, nullptr)) {
      throw InputError("«" + input + "» termina antes de --preview " + SecondsText(at) +
                       " s: su último fotograma está a " + SecondsText(last) + " s.");
    }
    if (!first) first = frame.timestamp;
    if (frame.timestamp >= *first + std::llround(at / tick)) break;
    last = (frame.timestamp - *first) * tick;
    work.Advance(index + 1);
  }

  // As the render keys it: the backdrop as far on as the frame.
  const std::unique_ptr<BackdropSource> backdrop = MakeBackdrop(settings, frame.image.size());
  cv::Mat shownBackdrop;
  for (int64_t i = 0; backdrop && i <= index; ++i) shownBackdrop = backdrop->Next();
  const KeyOutput kind = OutputKind(settings);
  const GarbageMatte garbage = FitMask(mask, frame.image.size());
  const auto keyed = [&](KeyOutput output, const cv::Mat& backdrop) {
    Keyer keyer(plate.image, plate.noise, settings.threshold, settings.key, output);
    keyer.KnowLooks(plate.look);
    keyer.Settle(garbage);
    for (const cv::Mat& before : lead) keyer.Lead(before);
    cv::Mat out;
    keyer.Key(frame.image, backdrop, out);
    return out;
  };
  const cv::Mat written = keyed(kind, shownBackdrop);
  const cv::Mat matte = kind == KeyOutput::Matte ? written : keyed(KeyOutput::Matte, cv::Mat());

  cv::Mat top, bottom, picture;
  cv::hconcat(frame.image, MarkPlate(plate), top);
  cv::hconcat(Shown(matte), Shown(written), bottom);
  cv::vconcat(top, bottom, picture);
  if (!cv::imwrite(target.TemporaryPath(), picture)) {
    throw OutputError("No se puede escribir «" + output + "».");
  }
  target.Commit();
  JobReport report;
  report.frames = 1;
  return report;
}

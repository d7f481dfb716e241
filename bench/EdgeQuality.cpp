#include "EdgeQuality.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DocsTable.h"
#include "matte/Composite.h"
#include "matte/Keyer.h"
#include "matte/NoiseMap.h"
#include "matte/Plate.h"
#include "render/Settings.h"

namespace {

// As the edges folder's README asks: camera noise on every frame, and the clip's empty frames
// before the subject's.
constexpr double NoiseSigma = 1.5;
constexpr int PlateFrames = 8;
constexpr int SubjectFrames = 3;

// One case: a subject over its real plate, with the exact truth.
struct EdgeCase {
  std::string name;
  cv::Mat plate;       // 8-bit BGR, the empty scene without noise
  cv::Mat frame;       // 8-bit BGR, the subject over it without noise
  cv::Mat alpha;       // 32-bit float 0..1
  cv::Mat foreground;  // 32-bit float BGR times alpha (premultiplied)
};

cv::Mat Float(const cv::Mat& image) {
  cv::Mat out;
  image.convertTo(out, CV_32F);
  return out;
}

cv::Mat EachChannel(const cv::Mat& weight) {
  cv::Mat weights;
  cv::merge(std::vector<cv::Mat>(3, weight), weights);
  return weights;
}

cv::Mat TimesEachChannel(const cv::Mat& colour, const cv::Mat& weight) {
  return colour.mul(EachChannel(weight));
}

// The bouquet: alpha = 1 − ((compA − compB)·Δ)/(Δ·Δ), Δ = backA − backB, with the JPEGs' noise
// floor cut as the README says.
EdgeCase Leaves(const std::string& folder) {
  auto read = [&](const char* name) { return cv::imread(folder + "/leaves/" + name); };
  const cv::Mat compA = read("compA.jpg"), compB = read("compB.jpg"), backA = read("backA.jpg"),
                backB = read("backB.jpg");
  const cv::Mat delta = Float(backA) - Float(backB), shift = Float(compA) - Float(compB);
  cv::Mat along, length;
  cv::transform(shift.mul(delta), along, cv::Matx13f(1, 1, 1));
  cv::transform(delta.mul(delta), length, cv::Matx13f(1, 1, 1));
  cv::Mat alpha = 1 - along / cv::max(length, 1);
  alpha = cv::min(cv::max(alpha, 0), 1);
  alpha.setTo(0, alpha < 0.1);
  alpha.setTo(1, alpha > 0.95);
  EdgeCase edge{"leaves", backA, compA, alpha, {}};
  // The frame less the backdrop's share; where alpha is 0 that leaves only the JPEGs' noise.
  edge.foreground = Float(compA) - TimesEachChannel(Float(backA), 1 - alpha);
  edge.foreground.setTo(0, alpha == 0);
  return edge;
}

// The solid subject's colours spread outwards into every pixel, by normalised convolution at
// growing radii.
cv::Mat SpreadForeground(const cv::Mat& photo, const cv::Mat& alpha) {
  const cv::Mat solid = alpha >= 0.95, weight = Float(solid) / 255;
  const cv::Mat weighted = TimesEachChannel(Float(photo), weight);
  cv::Mat spread = Float(photo);
  cv::Mat known = solid.clone();
  for (int radius = 2; cv::countNonZero(known) < static_cast<int>(known.total()); radius *= 2) {
    cv::Mat colours, weights;
    const cv::Size box(2 * radius + 1, 2 * radius + 1);
    cv::blur(weighted, colours, box);
    cv::blur(weight, weights, box);
    const cv::Mat reached = (weights > 1e-4) & ~known;
    cv::Mat spreadHere;
    cv::divide(colours, EachChannel(weights), spreadHere);
    spreadHere.copyTo(spread, reached);
    known |= reached;
  }
  return spread;
}

EdgeCase Studio(const std::string& folder, const std::string& name, const cv::Mat& fullPlate) {
  const cv::Mat photo = cv::imread(folder + "/alphas/" + name + "-photo.png");
  cv::Mat alpha =
      Float(cv::imread(folder + "/alphas/" + name + "-alpha.png", cv::IMREAD_GRAYSCALE));
  alpha /= 255;
  const cv::Rect crop((fullPlate.cols - photo.cols) / 2, (fullPlate.rows - photo.rows) / 2,
                      photo.cols, photo.rows);
  const cv::Mat plate = fullPlate(crop).clone();
  const cv::Mat foreground = TimesEachChannel(SpreadForeground(photo, alpha), alpha);
  cv::Mat frame;
  cv::Mat(foreground + TimesEachChannel(Float(plate), 1 - alpha)).convertTo(frame, CV_8U);
  return {name, plate, frame, alpha, foreground};
}

// A new background unlike any plate: smooth colour ramps with stripes across them.
cv::Mat NewBackground(cv::Size size) {
  cv::Mat background(size, CV_8UC3);
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      background.at<cv::Vec3b>(y, x) =
          cv::Vec3b(cv::saturate_cast<uchar>(255.0 * x / size.width),
                    cv::saturate_cast<uchar>(128 + 100 * std::sin(y / 15.0)),
                    cv::saturate_cast<uchar>(255.0 * (size.height - y) / size.height));
    }
  }
  return background;
}

cv::Mat Noisy(const cv::Mat& image, cv::RNG& rng) {
  cv::Mat noise(image.size(), CV_32FC3), out;
  rng.fill(noise, cv::RNG::NORMAL, 0, NoiseSigma);
  cv::Mat(Float(image) + noise).convertTo(out, CV_8U);
  return out;
}

struct EdgeScores {
  double sad = 0, bandMse = 0, bandComposite = 0, frameComposite = 0;
};

// The composite of a frame with its key's alpha over the new background.
using EdgeComposite = std::function<void(const cv::Mat& frame, cv::Mat& alpha, cv::Mat& out)>;
// A fresh key for a plate and its noise.
using EdgeMethod = std::function<EdgeComposite(const cv::Mat& plate, const cv::Mat& noise,
                                               const cv::Mat& background)>;

EdgeScores Score(const EdgeCase& edge, const EdgeMethod& method) {
  cv::RNG rng(1996);
  std::vector<cv::Mat> empty;
  RunningMeanPlate mean;
  for (int i = 0; i < PlateFrames; ++i) {
    empty.push_back(Noisy(edge.plate, rng));
    mean.Add(empty.back());
  }
  const cv::Mat background = NewBackground(edge.frame.size());
  const EdgeComposite key = method(mean.Plate(), PlateNoise(empty, mean.Plate()), background);

  cv::Mat band = (edge.alpha > 0.02) & (edge.alpha < 0.98);
  cv::dilate(band, band, cv::getStructuringElement(cv::MORPH_RECT, {9, 9}));
  const cv::Mat truth = edge.foreground + TimesEachChannel(Float(background), 1 - edge.alpha);
  EdgeScores scores;
  for (int i = 0; i < SubjectFrames; ++i) {
    cv::Mat alpha, composite;
    key(Noisy(edge.frame, rng), alpha, composite);
    const cv::Mat error = cv::abs(Float(alpha) / 255 - edge.alpha);
    cv::Mat levels;
    cv::transform(cv::abs(Float(composite) - truth), levels, cv::Matx13f(1, 1, 1) * (1.0f / 3));
    scores.sad += cv::sum(error)[0] / 1000;
    scores.bandMse += cv::mean(error.mul(error), band)[0] * 1000;
    scores.bandComposite += cv::mean(levels, band)[0];
    scores.frameComposite += cv::mean(levels)[0];
  }
  for (double* score :
       {&scores.sad, &scores.bandMse, &scores.bandComposite, &scores.frameComposite}) {
    *score /= SubjectFrames;
  }
  return scores;
}

// The render's own key: the matte for alpha, the composite as it writes it.
EdgeMethod Rendered(int threshold, const KeySettings& settings) {
  return [=](const cv::Mat& plate, const cv::Mat& noise, const cv::Mat& background) {
    auto matte = std::make_shared<Keyer>(plate, noise, threshold, settings, KeyOutput::Matte);
    auto over = std::make_shared<Keyer>(plate, noise, threshold, settings, KeyOutput::Composite);
    return [=](const cv::Mat& frame, cv::Mat& alpha, cv::Mat& out) {
      cv::Mat shown;
      matte->Key(frame, cv::Mat(), shown);
      cv::extractChannel(shown, alpha, 0);
      over->Key(frame, background, out);
    };
  };
}

// The same alpha with the frame's colours blended as they are, old scene and all.
EdgeMethod PlainBlend(int threshold, const KeySettings& settings) {
  return [=](const cv::Mat& plate, const cv::Mat& noise, const cv::Mat& background) {
    auto matte = std::make_shared<Keyer>(plate, noise, threshold, settings, KeyOutput::Matte);
    return [=](const cv::Mat& frame, cv::Mat& alpha, cv::Mat& out) {
      cv::Mat shown;
      matte->Key(frame, cv::Mat(), shown);
      cv::extractChannel(shown, alpha, 0);
      CompositeOver(frame, alpha, background, out);
    };
  };
}

// The defaults as they were before the edges were solved: the refined alpha alone.
KeySettings Refined() {
  KeySettings settings;
  settings.solveEdges = false;
  return settings;
}

}  // namespace

void PrintEdgeQuality(const std::string& folder) {
  if (!std::filesystem::is_directory(folder + "/alphas")) {
    std::printf("No edges with known truth in %s: their table is left out.\n", folder.c_str());
    return;
  }
  std::vector<EdgeCase> cases = {Leaves(folder)};
  const cv::Mat plate = cv::imread(folder + "/plate.jpg");
  for (const char* name : {"GT02", "GT06", "GT08", "GT13", "GT16", "GT25"}) {
    cases.push_back(Studio(folder, name, plate));
  }
  const struct {
    const char* name;
    EdgeMethod method;
  } methods[] = {
      {"--hard", Rendered(HardThreshold, KeySettings::Hard())},
      {"before: refined edges, the frame blended as it is", PlainBlend(CleanThreshold, Refined())},
      {"refined edges, the plate's share swapped (--no-solve-edges)",
       Rendered(CleanThreshold, Refined())},
      {"the defaults: edges solved against the plate, held still",
       Rendered(CleanThreshold, KeySettings())},
  };
  std::printf("| case | method | SAD | band MSE | band composite | frame composite |\n");
  std::printf("|---|---|---:|---:|---:|---:|\n");
  std::vector<EdgeScores> means;
  for (const auto& m : methods) {
    EdgeScores& mean = means.emplace_back();
    for (const EdgeCase& edge : cases) {
      const EdgeScores s = Score(edge, m.method);
      std::printf("| %s | %s | %.1f | %.1f | %.2f | %.2f |\n", edge.name.c_str(), m.name, s.sad,
                  s.bandMse, s.bandComposite, s.frameComposite);
      mean.sad += s.sad / cases.size();
      mean.bandMse += s.bandMse / cases.size();
      mean.bandComposite += s.bandComposite / cases.size();
      mean.frameComposite += s.frameComposite / cases.size();
    }
  }
  std::printf("\nMeans over the %zu cases:\n\n", cases.size());
  BeginTable("soft-edges");
  std::printf("| method | SAD | band MSE | band composite | frame composite |\n");
  std::printf("|---|---:|---:|---:|---:|\n");
  for (size_t i = 0; i < means.size(); ++i) {
    std::printf("| %s | %.2f | %.1f | %.2f | %.2f |\n", methods[i].name, means[i].sad,
                means[i].bandMse, means[i].bandComposite, means[i].frameComposite);
  }
  EndTable();
}

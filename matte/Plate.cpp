#include "matte/Plate.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/Arguments.h"
#include "matte/PixelDifference.h"
#include "matte/RowBands.h"

namespace {

constexpr const char* NotColourSamples =
    "Los fotogramas del modelo del fondo no son imágenes en color de 8 bits.";

using Network = std::vector<std::pair<int, int>>;

// Batcher's odd-even merge sort for the next power of two, less the comparators that touch wires
// past count (padding with 255s, which those comparators would leave in place), less those whose
// results cannot reach the middle wire.
Network MedianNetwork(int count, int middle) {
  Network sort;
  for (int p = 1; p < count; p *= 2) {
    for (int k = p; k >= 1; k /= 2) {
      for (int j = k % p; j + k < count; j += 2 * k) {
        for (int i = 0; i < k && i + j + k < count; ++i) {
          if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) sort.emplace_back(i + j, i + j + k);
        }
      }
    }
  }
  std::vector<bool> reaches(count, false);
  reaches[middle] = true;
  Network median;
  for (auto it = sort.rbegin(); it != sort.rend(); ++it) {
    if (reaches[it->first] || reaches[it->second]) {
      reaches[it->first] = reaches[it->second] = true;
      median.push_back(*it);
    }
  }
  std::reverse(median.begin(), median.end());
  return median;
}

// Room for one band's medians, reused from row to row.
struct MedianScratch {
  explicit MedianScratch(int count) : rows(count), values(count) {
#if CV_SIMD
    lanes.resize(count);
#endif
  }
  std::vector<const uchar*> rows;  // filled by the caller: one pointer a sample
  std::vector<uchar> values;
#if CV_SIMD
  std::vector<cv::v_uint8> lanes;
#endif
};

// out[x] for x below bytes: the middle value of the rows' bytes at x, by network, which must be
// the median network of as many wires as rows.
void MedianOfRows(MedianScratch& scratch, int count, const Network& network, int bytes,
                  uchar* out) {
  const int middle = (count - 1) / 2;
  int x = 0;
#if CV_SIMD
  for (; x <= bytes - cv::v_uint8::nlanes; x += cv::v_uint8::nlanes) {
    for (int i = 0; i < count; ++i) scratch.lanes[i] = cv::vx_load(scratch.rows[i] + x);
    for (const auto& [low, high] : network) {
      const cv::v_uint8 smaller = cv::v_min(scratch.lanes[low], scratch.lanes[high]);
      scratch.lanes[high] = cv::v_max(scratch.lanes[low], scratch.lanes[high]);
      scratch.lanes[low] = smaller;
    }
    cv::v_store(out + x, scratch.lanes[middle]);
  }
#else
  (void)network;
#endif
  for (; x < bytes; ++x) {
    for (int i = 0; i < count; ++i) scratch.values[i] = scratch.rows[i][x];
    std::nth_element(scratch.values.begin(), scratch.values.begin() + middle,
                     scratch.values.begin() + count);
    out[x] = scratch.values[middle];
  }
}

void CheckSamples(const std::vector<cv::Mat>& samples) {
  Require(!samples.empty(), "No hay fotogramas para el modelo del fondo.");
  const cv::Mat& first = samples.front();
  RequireColour(first, NotColourSamples);
  for (const cv::Mat& sample : samples) {
    RequireLike(sample, first,
                "Los fotogramas del modelo del fondo no tienen todos el mismo tamaño y tipo.");
  }
}

// The scene plate decides block by block, on samples shrunk to cells of CellSize pixels: averaging
// sixteen pixels quiets the noise that would split one appearance into many.
constexpr int BlockSize = 16;
constexpr int CellSize = 4;
constexpr int CellsPerBlock = BlockSize / CellSize;
// Two samples show a block alike when no cell of it differs by more than this in a channel.
constexpr int AgreeLevel = 20;
// A sample is still in a block when at most this share (of 255) of the pixels around it moved.
constexpr int StillShare = 3;
// How far around a pixel motion counts, in cells per this many pixels of frame width: a subject
// moves at its edges and in its folds, so the reach grows with the size of a body in the frame.
constexpr int ReachWidth = 96;

void CheckMotion(const std::vector<cv::Mat>& motion, const std::vector<cv::Mat>& samples) {
  Require(motion.size() == samples.size(),
          "Falta el movimiento de algún fotograma del modelo del fondo.");
  for (const cv::Mat& moved : motion) {
    Require(moved.empty() || (moved.type() == CV_8UC1 && moved.size() == samples.front().size()),
            "El movimiento de un fotograma del modelo del fondo no tiene su tamaño.");
  }
}

// image shrunk to cells of CellSize pixels lined up with the blocks, each the mean of its own
// square: a frame whose sides are not whole cells is first padded with its last pixels. Cells
// past the frame's edge, in its last blocks, repeat the last ones inside.
cv::Mat Cells(const cv::Mat& image, cv::Size blocks) {
  const int right = (CellSize - image.cols % CellSize) % CellSize;
  const int bottom = (CellSize - image.rows % CellSize) % CellSize;
  cv::Mat whole = image, shrunk, padded;
  if (right || bottom) cv::copyMakeBorder(image, whole, 0, bottom, 0, right, cv::BORDER_REPLICATE);
  cv::resize(whole, shrunk, whole.size() / CellSize, 0, 0, cv::INTER_AREA);
  const cv::Size cells = blocks * CellsPerBlock;
  cv::copyMakeBorder(shrunk, padded, 0, cells.height - shrunk.rows, 0, cells.width - shrunk.cols,
                     cv::BORDER_REPLICATE);
  return padded;
}

// Per block, 255 where the sample is still: little moved in the block or within reach of it.
cv::Mat StillBlocks(const cv::Mat& motion, cv::Size blocks, int reach) {
  if (motion.empty()) return cv::Mat(blocks, CV_8UC1, cv::Scalar(255));
  cv::Mat share = Cells(motion, blocks);
  cv::dilate(share, share,
             cv::getStructuringElement(cv::MORPH_RECT, {2 * reach + 1, 2 * reach + 1}));
  cv::resize(share, share, blocks, 0, 0, cv::INTER_AREA);
  return share <= StillShare;
}

bool Agree(const cv::Mat& a, const cv::Mat& b, int bx, int by) {
  for (int y = by * CellsPerBlock; y < (by + 1) * CellsPerBlock; ++y) {
    const uchar* p = a.ptr(y) + 3 * bx * CellsPerBlock;
    const uchar* q = b.ptr(y) + 3 * bx * CellsPerBlock;
    for (int x = 0; x < 3 * CellsPerBlock; ++x) {
      if (std::abs(p[x] - q[x]) > AgreeLevel) return false;
    }
  }
  return true;
}

struct BlockChoice {
  std::vector<int> samples;
  bool seenStill = true;
};

// The samples that show the block as most still samples show it; all of them when none is still.
BlockChoice ChooseSamples(const std::vector<cv::Mat>& cells, const std::vector<cv::Mat>& still,
                          int bx, int by) {
  std::vector<int> candidates;
  for (int i = 0; i < static_cast<int>(cells.size()); ++i) {
    if (still[i].at<uchar>(by, bx)) candidates.push_back(i);
  }
  if (candidates.empty()) {
    for (int i = 0; i < static_cast<int>(cells.size()); ++i) candidates.push_back(i);
    return {candidates, false};
  }
  // The sample most others agree with is the look's centre; one all agree with cannot be beaten.
  const int all = static_cast<int>(candidates.size());
  int best = candidates.front(), bestSupport = 0;
  for (const int i : candidates) {
    int support = 0;
    for (const int j : candidates) support += Agree(cells[i], cells[j], bx, by);
    if (support > bestSupport) {
      best = i;
      bestSupport = support;
    }
    if (bestSupport == all) break;
  }
  // Moving samples that show the same appearance add to the median: what moved was elsewhere.
  BlockChoice choice;
  for (int j = 0; j < static_cast<int>(cells.size()); ++j) {
    if (Agree(cells[best], cells[j], bx, by)) choice.samples.push_back(j);
  }
  return choice;
}

// networks: the median network for each count of wires.
void MedianOfBlock(const std::vector<cv::Mat>& samples, const std::vector<int>& chosen,
                   const cv::Rect& block, const std::vector<Network>& networks,
                   MedianScratch& scratch, cv::Mat& plate) {
  const int count = static_cast<int>(chosen.size());
  for (int y = block.y; y < block.y + block.height; ++y) {
    for (int i = 0; i < count; ++i) scratch.rows[i] = samples[chosen[i]].ptr(y) + 3 * block.x;
    MedianOfRows(scratch, count, networks[count], 3 * block.width, plate.ptr(y) + 3 * block.x);
  }
}

}  // namespace

cv::Mat SceneMotion(const cv::Mat& frame, const cv::Mat& later) {
  CheckSamples({frame, later});
  cv::Mat moved(frame.size(), CV_8UC1);
  cv::parallel_for_(
      cv::Range(0, frame.rows),
      [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
          LargestDifferences(frame.ptr(y), later.ptr(y), moved.ptr(y), frame.cols);
        }
      },
      RowBands(frame));
  cv::threshold(moved, moved, SceneMotionLevel, 255, cv::THRESH_BINARY);
  return moved;
}

cv::Mat SampleMotion(const cv::Mat& soon, const cv::Mat& since, const cv::Mat& until) {
  cv::Mat both;
  if (!since.empty() && !until.empty()) both = since & until;
  if (soon.empty()) return both;
  return both.empty() ? soon : (soon | both);
}

ScenePlate MakeScenePlate(const std::vector<cv::Mat>& samples, const std::vector<cv::Mat>& motion) {
  CheckSamples(samples);
  CheckMotion(motion, samples);
  const cv::Size size = samples.front().size();
  const cv::Size blocks((size.width + BlockSize - 1) / BlockSize,
                        (size.height + BlockSize - 1) / BlockSize);
  const int reach = std::max(1, size.width / ReachWidth);  // in cells
  std::vector<cv::Mat> cells(samples.size()), still(samples.size());
  cv::parallel_for_(cv::Range(0, static_cast<int>(samples.size())), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      cells[i] = Cells(samples[i], blocks);
      still[i] = StillBlocks(motion[i], blocks, reach);
    }
  });
  std::vector<Network> networks(samples.size() + 1);
  for (size_t count = 1; count <= samples.size(); ++count) {
    networks[count] = MedianNetwork(static_cast<int>(count), (static_cast<int>(count) - 1) / 2);
  }
  ScenePlate plate{cv::Mat(size, CV_8UC3), 0, cv::Mat()};
  cv::Mat unseen(blocks, CV_8UC1, cv::Scalar(0));
  cv::parallel_for_(cv::Range(0, blocks.height), [&](const cv::Range& rows) {
    MedianScratch scratch(static_cast<int>(samples.size()));
    for (int by = rows.start; by < rows.end; ++by) {
      for (int bx = 0; bx < blocks.width; ++bx) {
        const BlockChoice choice = ChooseSamples(cells, still, bx, by);
        unseen.at<uchar>(by, bx) = choice.seenStill ? 0 : 255;
        const cv::Rect block =
            cv::Rect(bx * BlockSize, by * BlockSize, BlockSize, BlockSize) & cv::Rect({}, size);
        MedianOfBlock(samples, choice.samples, block, networks, scratch, plate.image);
      }
    }
  });
  cv::Mat unseenPixels;
  cv::resize(unseen, unseenPixels, blocks * BlockSize, 0, 0, cv::INTER_NEAREST);
  plate.unseen = unseenPixels(cv::Rect({}, size)).clone();
  plate.unseenShare = static_cast<double>(cv::countNonZero(plate.unseen)) / size.area();
  return plate;
}

cv::Mat MedianPlate(const std::vector<cv::Mat>& samples) {
  CheckSamples(samples);
  const int count = static_cast<int>(samples.size());
  const int middle = (count - 1) / 2;
  const Network network = MedianNetwork(count, middle);
  const cv::Mat& first = samples.front();
  cv::Mat plate(first.size(), first.type());
  const int rowBytes = first.cols * first.channels();
  // Every row is heavy enough to be worth a band of its own.
  cv::parallel_for_(cv::Range(0, first.rows), [&](const cv::Range& rows) {
    MedianScratch scratch(count);
    for (int y = rows.start; y < rows.end; ++y) {
      for (int i = 0; i < count; ++i) scratch.rows[i] = samples[i].ptr(y);
      MedianOfRows(scratch, count, network, rowBytes, plate.ptr(y));
    }
  });
  return plate;
}

void RunningMeanPlate::Add(const cv::Mat& frame) {
  RequireColour(frame, NotColourSamples);
  Require(count_ == 0 || frame.size() == plate_.size(),
          "Los fotogramas del modelo del fondo no tienen todos el mismo tamaño.");
  const int n = count_ + 1;
  if (n == 1) {
    frame.copyTo(plate_);
  } else {
    // The same weights and the same call as the window program's sampling, for the same rounding.
    cv::addWeighted(plate_, (n - 1.0) / n, frame, 1.0 / n, 0, plate_);
  }
  count_ = n;
}

std::vector<cv::Mat> SceneLooks(const std::vector<cv::Mat>& samples, const cv::Mat& plate,
                                const cv::Mat& where, int leastVisits) {
  CV_Assert(plate.type() == CV_8UC3 && where.type() == CV_8UC1 && where.size() == plate.size());
  for (const cv::Mat& sample : samples) {
    CV_Assert(sample.type() == CV_8UC3 && sample.size() == plate.size());
  }
  const int count = static_cast<int>(samples.size());
  // A look needs this many samples, and the pixel changes this often from one sample to the next:
  // someone who came, stood and left changed it twice.
  const int least = std::max(3, count / 20);
  constexpr int LeastChanges = 6;
  std::vector<cv::Mat> looks(MostLooks - 1);
  for (cv::Mat& look : looks) look = plate.clone();
  std::vector<char> any(plate.rows);
  cv::parallel_for_(cv::Range(0, plate.rows), [&](const cv::Range& rows) {
    // Each sample's pixel, with its place in time.
    struct Seen {
      int index;
      const uchar* pixel;
    };
    std::vector<Seen> other, near, left;
    std::vector<uchar> channel;
    for (int y = rows.start; y < rows.end; ++y) {
      for (int x = 0; x < plate.cols; ++x) {
        if (!where.at<uchar>(y, x)) continue;
        const uchar* p = plate.ptr(y, x);
        other.clear();
        int changes = 0;
        const uchar* before = nullptr;
        for (int i = 0; i < count; ++i) {
          const uchar* s = samples[i].ptr(y, x);
          if (LargestDifference(s, p) > LookApart) other.push_back({i, s});
          if (before && LargestDifference(s, before) > LookApart) ++changes;
          before = s;
        }
        if (static_cast<int>(other.size()) < least || changes < LeastChanges) continue;
        // Each look in turn: around the sample most of the rest lie near, the median of those,
        // unless they come in too few visits; then the next most.
        for (size_t k = 0; k < looks.size() && static_cast<int>(other.size()) >= least;) {
          size_t centre = 0, most = 0;
          for (size_t i = 0; i < other.size(); ++i) {
            const auto close = std::count_if(other.begin(), other.end(), [&](const Seen& s) {
              return LargestDifference(s.pixel, other[i].pixel) <= LookSpread;
            });
            if (static_cast<size_t>(close) > most) {
              most = static_cast<size_t>(close);
              centre = i;
            }
          }
          if (static_cast<int>(most) < least) break;
          left.clear();
          near.clear();
          for (const Seen& s : other) {
            (LargestDifference(s.pixel, other[centre].pixel) <= LookSpread ? near : left)
                .push_back(s);
          }
          std::swap(other, left);
          int visits = 0;
          for (size_t i = 0; i < near.size(); ++i) {
            if (i == 0 || near[i].index != near[i - 1].index + 1) ++visits;
          }
          if (visits < leastVisits) continue;
          uchar median[3];
          for (int c = 0; c < 3; ++c) {
            channel.clear();
            for (const Seen& s : near) channel.push_back(s.pixel[c]);
            std::nth_element(channel.begin(), channel.begin() + channel.size() / 2, channel.end());
            median[c] = channel[channel.size() / 2];
          }
          std::copy(median, median + 3, looks[k].ptr(y, x));
          any[y] = 1;
          ++k;
        }
      }
    }
  });
  if (std::find(any.begin(), any.end(), 1) == any.end()) return {};
  return looks;
}

cv::Mat SeveralLooks(const cv::Mat& plate, const std::vector<cv::Mat>& looks) {
  cv::Mat several(plate.size(), CV_8UC1, cv::Scalar(0)), differs;
  for (const cv::Mat& look : looks) {
    CV_Assert(look.type() == plate.type() && look.size() == plate.size());
    cv::compare(look, plate, differs, cv::CMP_NE);
    cv::Mat channels[3];
    cv::split(differs, channels);
    several |= channels[0] | channels[1] | channels[2];
  }
  return several;
}

std::string LooksPath(const std::string& platePath) {
  const std::filesystem::path plate(platePath);
  return (plate.parent_path() / (plate.stem().string() + "-looks" + plate.extension().string()))
      .string();
}

cv::Mat StackLooks(const std::vector<cv::Mat>& looks) {
  cv::Mat stacked;
  cv::vconcat(looks, stacked);
  return stacked;
}

std::vector<cv::Mat> UnstackLooks(const cv::Mat& stacked, cv::Size size) {
  if (stacked.type() != CV_8UC3 || stacked.cols != size.width ||
      stacked.rows != size.height * (MostLooks - 1)) {
    return {};
  }
  std::vector<cv::Mat> looks;
  for (int k = 0; k < MostLooks - 1; ++k) {
    looks.push_back(stacked.rowRange(k * size.height, (k + 1) * size.height).clone());
  }
  return looks;
}

/*
 * Tags each part of a clip with what it holds, and joins parts whose tags fit together.
 * FramesOfPart picks a part's range, while ClipIdentity, PlateDigest and SettingsDigest boil its
 * origin down to short texts that can be compared for equality. PartTags and ReadPartLabel are the
 * two directions of one format, so a change to either needs the other. JoinParts reads every label
 * and passes them through CheckJoinable before it opens the output, and commits that output only
 * once the copied frames add up.
 */
#include "render/Parts.h"

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "render/Errors.h"
#include "render/SafeOutput.h"
#include "render/media/Concatenation.h"

namespace {

// The tags a part carries, in Matroska's upper case.
constexpr const char* PartTag = "FONDILUX_PART";
// ReadPartLabel refuses a file that lacks any of the five tags from here on; only the one above
// may be absent.
constexpr const char* FramesTag = "FONDILUX_FRAMES";
constexpr const char* ClipTag = "FONDILUX_CLIP";
constexpr const char* ClipFramesTag = "FONDILUX_CLIP_FRAMES";
constexpr const char* PlateTag = "FONDILUX_PLATE";
constexpr const char* SettingsTag = "FONDILUX_SETTINGS";

// FNV-1a, 64 bits: enough to tell two plates or two settings apart, not to resist forgery.
constexpr uint64_t FnvOffset = 14695981039346656037ull;
constexpr uint64_t FnvPrime = 1099511628211ull;

// A running hash: each Add carries on from the value the last one left, so both the order and the
// content of the calls shape the result.
class Digest {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // The product is meant to wrap modulo 2^64, which unsigned arithmetic guarantees.
    for (size_t i = 0; i < size; ++i) value_ = (value_ ^ bytes[i]) * FnvPrime;
  }
  // The extra byte is the string's closing zero. It marks where a text ends, so that "ab" then "c"
  // differs from "a" then "bc".
  void Add(const std::string& text) { Add(text.data(), text.size() + 1); }
  void Add(const cv::Mat& image) {
    // Size and type go in first, so that the same bytes shaped as 2x8 and as 4x4 differ. An empty
    // image still leaves its mark through this text.
    Add(std::to_string(image.cols) + "x" + std::to_string(image.rows) + ":" +
        std::to_string(image.type()));
    // Row by row, because a cv::Mat may have padding between its rows, and those bytes are not
    // part of the picture.
    for (int row = 0; row < image.rows; ++row) Add(image.ptr(row), image.cols * image.elemSize());
  }
  // A file's bytes, so that a picture copied to another machine counts as the same.
  void AddFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    Add(bytes);
  }
  std::string Text() const {
    // Sixteen hex digits, padded with zeros, and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value_));
    return text;
  }

 private:
  uint64_t value_ = FnvOffset;
};

std::string Quoted(const std::string& path) {
  return "«" + path + "»";
}

std::string Span(const FrameSpan& frames) {
  return std::to_string(frames.first) + "-" + std::to_string(frames.last);
}

// "«p2.mkv» (parte 2/4, fotogramas 50-99)"
std::string Described(const PartLabel& label) {
  return Quoted(label.path) + " (" + (label.part.empty() ? "" : "parte " + label.part + ", ") +
         "fotogramas " + Span(label.frames) + ")";
}

// The first tag of that name, whatever its case, or null. The pointer leads into tags and lasts
// only as long as they do.
const std::string* Find(const ContainerTags& tags, const std::string& name) {
  for (const auto& [tag, value] : tags) {
    if (strcasecmp(tag.c_str(), name.c_str()) == 0) return &value;
  }
  return nullptr;
}

}  // namespace

FrameSpan FramesOfPart(PartNumber part, int64_t frameCount, const std::string& input) {
  if (frameCount < part.count) {
    throw InputError(Quoted(input) + " tiene " + std::to_string(frameCount) +
                     " fotogramas: no da para " + std::to_string(part.count) + " partes.");
  }
  // The end of one part is computed by the same quotient as the start of the next, so rounding
  // leaves no gap or overlap. Ten frames in four parts give 0-1, 2-4, 5-6 and 7-9. The check above
  // ensures that no part comes out empty.
  return {(part.index - 1) * frameCount / part.count, part.index * frameCount / part.count - 1};
}

std::string ClipIdentity(cv::Size size, int64_t frames, int64_t microseconds) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", microseconds / 1e6);
  return std::to_string(size.width) + "x" + std::to_string(size.height) + ", " +
         std::to_string(frames) + " fotogramas, " + seconds + " s";
}

std::string PlateDigest(const cv::Mat& image, const cv::Mat& noise,
                        const std::vector<cv::Mat>& looks) {
  Digest digest;
  digest.Add(image);
  digest.Add(noise);
  for (const cv::Mat& look : looks) digest.Add(look);
  return digest.Text();
}

std::string SettingsDigest(const Settings& settings, const VideoEncoding& encoding) {
  const KeySettings& key = settings.key;
  std::ostringstream shaping;
  // A setting that alters a part's frames or sound has to be listed here, or CheckJoinable cannot
  // tell parts that differ in it. The enums go in as numbers, so renumbering one changes the
  // digest.
  shaping << settings.threshold << ' ' << key.softness << ' ' << key.noiseAware << ' '
          << key.despeckle << ' ' << key.notchReach << ' ' << key.holeWindow << ' ' << key.refine
          << ' ' << static_cast<int>(key.shadows) << ' ' << key.exposure << ' ' << key.solveEdges
          << ' ' << key.sceneLooks << ' ' << key.lookReach << ' ' << key.adapt << ' '
          << settings.matte << ' ' << static_cast<int>(settings.backdrop) << ' ' << settings.colour
          << ' ' << static_cast<int>(settings.fit) << ' ' << settings.audio << ' '
          << encoding.encoder << ' ' << encoding.pixelFormat;
  for (const auto& [option, value] : encoding.options) shaping << ' ' << option << '=' << value;
  Digest digest;
  digest.Add(shaping.str());
  const bool picture =
      settings.backdrop == BackdropKind::Picture || settings.backdrop == BackdropKind::Default;
  if (picture)
    digest.AddFile(settings.backdropFile.empty() ? "naranjos.jpg" : settings.backdropFile);
  // Hashed by content like the backdrop, so the mask's path does not matter.
  if (!settings.mask.empty()) digest.AddFile(settings.mask);
  return digest.Text();
}

ContainerTags PartTags(const PartLabel& label) {
  ContainerTags tags = {{FramesTag, Span(label.frames)},
                        {ClipTag, label.clip},
                        {ClipFramesTag, std::to_string(label.clipFrames)},
                        {PlateTag, label.plate},
                        {SettingsTag, label.settings}};
  if (!label.part.empty()) tags.emplace_back(PartTag, label.part);
  return tags;
}

PartLabel ReadPartLabel(const std::string& path, const ContainerTags& tags) {
  const std::string* frames = Find(tags, FramesTag);
  const std::string* clip = Find(tags, ClipTag);
  const std::string* clipFrames = Find(tags, ClipFramesTag);
  const std::string* plate = Find(tags, PlateTag);
  const std::string* settings = Find(tags, SettingsTag);
  PartLabel label;
  label.path = path;
  // The null checks come first in the condition below because sscanf reads through those pointers.
  // Frames count from 0, so a clip of 100 frames admits a last of 99 at most.
  long long first = -1, last = -1, count = -1;
  if (!frames || !clip || !clipFrames || !plate || !settings ||
      std::sscanf(frames->c_str(), "%lld-%lld", &first, &last) != 2 ||
      std::sscanf(clipFrames->c_str(), "%lld", &count) != 1 || first < 0 || last < first ||
      count <= last) {
    throw InputError(Quoted(path) +
                     " no es una parte de fondilux-render: le faltan las etiquetas que escriben "
                     "--part y --frames.");
  }
  const std::string* part = Find(tags, PartTag);
  label.part = part ? *part : "";
  label.frames = {first, last};
  label.clip = *clip;
  label.clipFrames = count;
  label.plate = *plate;
  label.settings = *settings;
  return label;
}

void CheckJoinable(const std::vector<PartLabel>& parts) {
  // Needs at least one part: at() throws std::out_of_range on an empty list.
  const PartLabel& head = parts.at(0);
  for (const PartLabel& part : parts) {
    if (part.clip != head.clip || part.clipFrames != head.clipFrames) {
      throw InputError(Described(part) + " es de otro vídeo que " + Quoted(head.path) + " (" +
                       part.clip + ", frente a " + head.clip + ").");
    }
    if (part.plate != head.plate) {
      throw InputError(Described(part) + " se recortó con otra placa que " + Quoted(head.path) +
                       ": todas las partes deben usar la misma (--plate ARCHIVO).");
    }
    if (part.settings != head.settings) {
      throw InputError(Described(part) + " se recortó con otros ajustes que " + Quoted(head.path) +
                       " (clave, fondo, sonido o codificación).");
    }
  }
  // Repeats are looked for before order, so that starts of 0, 50, 0 are reported as a repeat and
  // not as a part out of place.
  for (size_t i = 0; i < parts.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      if (parts[i].frames.first == parts[j].frames.first) {
        throw InputError(Described(parts[i]) + " repite los fotogramas de " +
                         Quoted(parts[j].path) + ".");
      }
    }
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    if (parts[i].frames.first < parts[i - 1].frames.first) {
      throw InputError(Described(parts[i]) + " va antes que " + Described(parts[i - 1]) +
                       ": dé las partes en orden.");
    }
  }
  // The starts are strictly rising by now, so the first part holds the earliest frame of all.
  if (head.frames.first != 0) {
    throw InputError("Falta el principio del vídeo: " + Described(head) + " no empieza en el 0.");
  }
  // With the order settled, comparing neighbours is enough: 0-49 followed by 60-99 reports 50-59
  // as missing.
  for (size_t i = 1; i < parts.size(); ++i) {
    const PartLabel& before = parts[i - 1];
    const PartLabel& part = parts[i];
    if (part.frames.first <= before.frames.last) {
      throw InputError(Described(part) + " se solapa con " + Described(before) + ".");
    }
    if (part.frames.first > before.frames.last + 1) {
      throw InputError("Falta una parte entre " + Described(before) + " y " + Described(part) +
                       ": los fotogramas " + Span({before.frames.last + 1, part.frames.first - 1}) +
                       ".");
    }
  }
  const PartLabel& tail = parts.back();
  if (tail.frames.last != tail.clipFrames - 1) {
    throw InputError("Falta el final del vídeo: " + Described(tail) + " termina antes del " +
                     "último fotograma, el " + std::to_string(tail.clipFrames - 1) + ".");
  }
}

JobReport JoinParts(const Settings& settings, const std::string& output,
                    const std::vector<std::string>& protectedFiles, const Work& work) {
  std::vector<PartLabel> labels;
  for (const std::string& path : settings.inputs) {
    labels.push_back(ReadPartLabel(path, ReadTags(path)));
  }
  CheckJoinable(labels);
  // Any label would do, since CheckJoinable has made sure they agree on this count.
  const int64_t clipFrames = labels.front().clipFrames;
  SafeOutput target(output, settings.overwrite, protectedFiles);
  work.Start(Phase::Join, clipFrames);
  const int64_t frames =
      Concatenate(settings.inputs, target.TemporaryPath(), output, [&](int64_t copied) {
        // A stop leaves by exception from inside the copy, so Commit is never reached.
        work.StopIfRequested();
        work.Advance(copied);
      });
  // The labels only state what each part should hold; this compares it with what was really
  // copied, while the output still has its temporary name.
  if (frames != clipFrames) {
    throw InputError("Las partes llevan " + std::to_string(frames) + " fotogramas, y el vídeo " +
                     std::to_string(clipFrames) + ": alguna tenía fotogramas dañados.");
  }
  target.Commit();
  JobReport report;
  report.frames = frames;
  return report;
}

// fondilux-obs.so in a real libobs: started without a window (OpenGL under the caller's X
// display), the module opened and initialised as OBS opens it, the filter put on a private
// asynchronous source, and frames pushed through obs_source_output_video. OBS's own video thread
// runs the filter chain; a probe filter after ours copies what comes out.

#include <dlfcn.h>
#include <link.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <obs/obs-nix-platform.h>
#include <obs/obs.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/Backdrop.h"
#include "matte/Keyer.h"
#include "matte/NoiseMap.h"
#include "matte/Plate.h"
#include "obs/FrameConversion.h"
#include "support/TestImages.h"
#include "support/XDisplay.h"

namespace {

const char* const PluginPath = FONDILUX_OBS_PLUGIN;
const char* const PluginData = FONDILUX_OBS_DATA;
constexpr auto Patience = std::chrono::seconds(20);
constexpr auto GiveAgainAfter = std::chrono::seconds(5);
constexpr uint64_t FrameNanoseconds = 1000000000 / 30;

struct FrameDestroy {
  void operator()(obs_source_frame* frame) const { obs_source_frame_destroy(frame); }
};
using Frame = std::unique_ptr<obs_source_frame, FrameDestroy>;
struct SourceRelease {
  void operator()(obs_source_t* source) const { obs_source_release(source); }
};
using Source = std::unique_ptr<obs_source_t, SourceRelease>;
struct DataRelease {
  void operator()(obs_data_t* data) const { obs_data_release(data); }
};
using Data = std::unique_ptr<obs_data_t, DataRelease>;
struct PropertiesDestroy {
  void operator()(obs_properties_t* properties) const { obs_properties_destroy(properties); }
};
using Properties = std::unique_ptr<obs_properties_t, PropertiesDestroy>;

// What the probe filter, after ours, last saw: a copy of the frame's planes and its format.
struct Probe {
  std::mutex mutex;
  std::condition_variable seen;
  Frame last;
};

Frame Copy(const obs_source_frame& frame) {
  Frame copy(obs_source_frame_create(frame.format, frame.width, frame.height));
  obs_source_frame_copy(copy.get(), &frame);
  copy->timestamp = frame.timestamp;
  return copy;
}

obs_source_frame* ProbeVideo(void* data, obs_source_frame* frame) {
  auto& probe = *static_cast<Probe*>(data);
  {
    const std::lock_guard<std::mutex> lock(probe.mutex);
    probe.last = Copy(*frame);
  }
  probe.seen.notify_all();
  return frame;
}

// The log's warnings, to see what the filter tells OBS's log.
struct Log {
  std::mutex mutex;
  std::vector<std::string> warnings;
};
Log TheLog;

void Record(int level, const char* format, va_list args, void*) {
  if (level > LOG_WARNING) return;
  std::vector<char> line(4096);
  vsnprintf(line.data(), line.size(), format, args);
  const std::lock_guard<std::mutex> lock(TheLog.mutex);
  TheLog.warnings.emplace_back(line.data());
}

int WarningsWith(const std::string& text) {
  const std::lock_guard<std::mutex> lock(TheLog.mutex);
  int count = 0;
  for (const std::string& line : TheLog.warnings) count += line.find(text) != std::string::npos;
  return count;
}

// Mesa's GL stack, which libobs unloads at shutdown, holds memory from its globals until then;
// unloaded, that memory reads to LeakSanitizer as leaks from a module it cannot name. Each
// library loaded from Mesa is held open here until the process ends.
void HoldMesaOpen() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const std::string name = info->dlpi_name;
        if (name.find("/dri/") != std::string::npos ||
            name.find("libEGL_mesa") != std::string::npos ||
            name.find("libGLX_mesa") != std::string::npos) {
          dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
        }
        return 0;
      },
      nullptr);
}

// libobs once for the whole program: it cannot start twice in a process.
class Libobs : public ::testing::Environment {
 public:
  void SetUp() override {
    base_set_log_handler(Record, nullptr);
    ASSERT_TRUE(obs_startup("es-ES", nullptr, nullptr));
    display_ = OpenXDisplay();
    ASSERT_TRUE(display_) << "no X display: run under xvfb-run";
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(display_.get());
    obs_video_info video = {};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 30;
    video.fps_den = 1;
    video.base_width = video.output_width = 64;
    video.base_height = video.output_height = 36;
    video.output_format = VIDEO_FORMAT_NV12;
    video.colorspace = VIDEO_CS_709;
    video.range = VIDEO_RANGE_PARTIAL;
    video.scale_type = OBS_SCALE_BILINEAR;
    video.gpu_conversion = true;
    ASSERT_EQ(obs_reset_video(&video), OBS_VIDEO_SUCCESS);
    HoldMesaOpen();

    obs_source_info frames = {};
    frames.id = "fondilux_test_frames";
    frames.type = OBS_SOURCE_TYPE_INPUT;
    frames.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    frames.get_name = [](void*) { return "frames"; };
    frames.create = [](obs_data_t*, obs_source_t* source) -> void* { return source; };
    frames.destroy = [](void*) {};
    obs_register_source(&frames);
    obs_source_info probe = {};
    probe.id = "fondilux_test_probe";
    probe.type = OBS_SOURCE_TYPE_FILTER;
    probe.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    probe.get_name = [](void*) { return "probe"; };
    probe.create = [](obs_data_t*, obs_source_t*) -> void* { return new Probe; };
    probe.destroy = [](void* data) { delete static_cast<Probe*>(data); };
    probe.filter_video = ProbeVideo;
    obs_register_source(&probe);

    obs_module_t* module = nullptr;
    ASSERT_EQ(obs_open_module(&module, PluginPath, PluginData), MODULE_SUCCESS);
    ASSERT_TRUE(obs_init_module(module));
  }
  void TearDown() override { obs_shutdown(); }

 private:
  XDisplay display_;  // OBS borrows it until it shuts down
};

// A smooth scene with some detail, and a subject: a disc of other colours.
cv::Mat Scene(cv::Size size) {
  cv::RNG rng(11);
  cv::Mat scene = RandomPicture(cv::Size(size.width / 4 + 2, size.height / 4 + 2), rng);
  cv::resize(scene, scene, size, 0, 0, cv::INTER_LINEAR);
  return scene;
}
cv::Mat WithSubject(const cv::Mat& scene, int step) {
  cv::Mat frame = scene.clone();
  const int radius = std::max(2, scene.rows / 4);
  cv::circle(frame, cv::Point(scene.cols / 3 + step, scene.rows / 2), radius,
             cv::Scalar(30 + 40 * step, 200, 90), cv::FILLED);
  return frame;
}

// A frame in format holding the picture as the filter reads it back.
Frame MakeFrame(video_format format, const cv::Mat& bgr, uint64_t timestamp) {
  Frame frame(obs_source_frame_create(format, bgr.cols, bgr.rows));
  video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, frame->color_matrix,
                              frame->color_range_min, frame->color_range_max);
  frame->timestamp = timestamp;
  WriteKeyed(bgr, *frame);
  return frame;
}

cv::Mat BgrOf(const obs_source_frame& frame) {
  cv::Mat bgr;
  ReadBgr(frame, bgr);
  return bgr;
}

// The bytes of every plane, row by row within the frame's width: where two frames differ.
struct Difference {
  int plane = -1;
  int row = 0, byte = 0;
  int a = 0, b = 0;
};
std::optional<Difference> FirstDifference(const obs_source_frame& a, const obs_source_frame& b) {
  for (int plane = 0; plane < MAX_AV_PLANES && a.data[plane]; ++plane) {
    const uint32_t height =
        plane > 0 && (a.format == VIDEO_FORMAT_NV12 || a.format == VIDEO_FORMAT_I420)
            ? (a.height + 1) / 2
            : a.height;
    const uint32_t bytes = std::min(a.linesize[plane], b.linesize[plane]);
    for (uint32_t row = 0; row < height; ++row) {
      for (uint32_t i = 0; i < bytes; ++i) {
        const int x = a.data[plane][row * a.linesize[plane] + i];
        const int y = b.data[plane][row * b.linesize[plane] + i];
        if (x != y) return Difference{plane, static_cast<int>(row), static_cast<int>(i), x, y};
      }
    }
  }
  return std::nullopt;
}

std::string Describe(const std::optional<Difference>& d) {
  if (!d) return "the same";
  return "plane " + std::to_string(d->plane) + " row " + std::to_string(d->row) + " byte " +
         std::to_string(d->byte) + ": " + std::to_string(d->a) + " against " + std::to_string(d->b);
}

// The conversions alone, against BT.709's own numbers: pure red is Y 63, U 102, V 240 in
// limited range, and each format lays those bytes out its own way; a picture whose colours hold
// over each chroma block comes back within rounding.
TEST(FrameConversionTest, LaysOutEachFormatsBytesAndComesBack) {
  struct Case {
    video_format format;
    std::vector<std::vector<int>> planes;  // the first bytes of each plane, for pure red
    int tolerance;                         // levels, back in BGR
  };
  const Case cases[] = {
      {VIDEO_FORMAT_NV12, {{63, 63}, {102, 240}}, 2},
      {VIDEO_FORMAT_I420, {{63, 63}, {102}, {240}}, 2},
      {VIDEO_FORMAT_I444, {{63, 63}, {102, 102}, {240, 240}}, 2},
      {VIDEO_FORMAT_YUY2, {{63, 102, 63, 240}}, 2},
      {VIDEO_FORMAT_UYVY, {{102, 63, 240, 63}}, 2},
      {VIDEO_FORMAT_BGRA, {{0, 0, 255}}, 0},
      {VIDEO_FORMAT_BGRX, {{0, 0, 255}}, 0},
      {VIDEO_FORMAT_RGBA, {{255, 0, 0}}, 0},
  };
  cv::RNG rng(3);
  for (const Case& c : cases) {
    const bool packed = c.format == VIDEO_FORMAT_YUY2 || c.format == VIDEO_FORMAT_UYVY;
    for (const cv::Size size : {cv::Size(packed ? 6 : 5, 3), cv::Size(8, 4)}) {
      SCOPED_TRACE(std::string(get_video_format_name(c.format)) + " " + std::to_string(size.width) +
                   "×" + std::to_string(size.height));
      const Frame red = MakeFrame(c.format, PlainColour(size, cv::Vec3b(0, 0, 255)), 0);
      for (size_t plane = 0; plane < c.planes.size(); ++plane) {
        for (size_t i = 0; i < c.planes[plane].size(); ++i) {
          EXPECT_EQ(red->data[plane][i], c.planes[plane][i]) << "plane " << plane << " byte " << i;
        }
      }
      cv::Mat blocks = RandomPicture(cv::Size((size.width + 1) / 2, (size.height + 1) / 2), rng);
      cv::resize(blocks, blocks, cv::Size(), 2, 2, cv::INTER_NEAREST);
      blocks = blocks(cv::Rect(cv::Point(), size)).clone();
      cv::Mat back = BgrOf(*MakeFrame(c.format, blocks, 0));
      cv::Mat difference;
      cv::absdiff(back, blocks, difference);
      double worst = 0;
      cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
      // Limited range cannot hold every 8-bit colour exactly; rounding each way costs a level.
      EXPECT_LE(worst, c.tolerance);
    }
  }
}

struct KeyCase {
  const char* name;
  video_format format;
  cv::Size size;
  const char* background;  // "colour", "picture", "transparent"
  bool tuned = false;      // every key setting away from its default, and the picture stretched
};

class ObsFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.reset(obs_source_create_private("fondilux_test_frames", "frames", nullptr));
    ASSERT_TRUE(source_);
    obs_source_set_async_unbuffered(source_.get(), true);
  }
  void TearDown() override {
    if (filter_) obs_source_filter_remove(source_.get(), filter_.get());
    if (probe_) obs_source_filter_remove(source_.get(), probe_.get());
  }

  // Our filter with settings, and the probe after it.
  void AddFilter(obs_data_t* settings) {
    filter_.reset(obs_source_create_private("fondilux_plate_key", "key", settings));
    ASSERT_TRUE(filter_);
    probe_.reset(obs_source_create_private("fondilux_test_probe", "probe", nullptr));
    obs_source_filter_add(source_.get(), filter_.get());
    obs_source_filter_add(source_.get(), probe_.get());
  }
  Probe& TheProbe() { return *static_cast<Probe*>(obs_obj_get_data(probe_.get())); }

  // The frame as it left our filter; null when OBS's video thread did not pass it on in time. A
  // frame not back after a few seconds is given again: OBS's video thread can pass one over, as
  // it does a camera's frames, though only one is waiting.
  Frame Push(const obs_source_frame& frame) {
    Probe& probe = TheProbe();
    const auto seen = [&] { return probe.last && probe.last->timestamp == frame.timestamp; };
    const auto until = std::chrono::steady_clock::now() + Patience;
    std::unique_lock<std::mutex> lock(probe.mutex);
    while (!seen() && std::chrono::steady_clock::now() < until) {
      lock.unlock();
      obs_source_output_video(source_.get(), &frame);
      lock.lock();
      probe.seen.wait_for(lock, GiveAgainAfter, seen);
    }
    if (!seen()) return nullptr;
    return std::move(probe.last);
  }
  // Pushes frame again, a later time each, until our filter changes it (a plate adopted).
  Frame PushUntilKeyed(obs_source_frame& frame) {
    const auto until = std::chrono::steady_clock::now() + Patience;
    while (std::chrono::steady_clock::now() < until) {
      frame.timestamp = next_++ * FrameNanoseconds;
      Frame out = Push(frame);
      if (!out) return nullptr;
      if (FirstDifference(*out, frame)) return out;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  std::string Status() {
    const Properties properties(obs_source_properties(filter_.get()));
    return obs_property_description(obs_properties_get(properties.get(), "status"));
  }
  void Click(const char* button) {
    const Properties properties(obs_source_properties(filter_.get()));
    obs_property_button_clicked(obs_properties_get(properties.get(), button), filter_.get());
  }

  ScratchFolder folder_;
  Source source_;
  Source filter_;
  Source probe_;
  uint64_t next_ = 1;
};

// Every format OBS delivers at a real camera size and a small odd one, against the keying core:
// the frame converted to BGR as the filter converts it, keyed by a Keyer of the same plate, noise
// and settings, and converted back into the same format; the frames OBS passes on must be that,
// byte for byte in every plane.
TEST_F(ObsFilterTest, KeysEveryFormatLikeTheKeyingCore) {
  const KeyCase cases[] = {
      {"NV12 720p over a colour", VIDEO_FORMAT_NV12, {1280, 720}, "colour"},
      {"NV12 small odd", VIDEO_FORMAT_NV12, {37, 21}, "colour"},
      {"I420 720p", VIDEO_FORMAT_I420, {1280, 720}, "colour"},
      {"I420 small odd", VIDEO_FORMAT_I420, {37, 21}, "colour"},
      {"I444 small odd", VIDEO_FORMAT_I444, {37, 21}, "colour"},
      {"I444 720p over a picture", VIDEO_FORMAT_I444, {1280, 720}, "picture"},
      {"YUY2 720p", VIDEO_FORMAT_YUY2, {1280, 720}, "colour"},
      {"YUY2 small, odd height", VIDEO_FORMAT_YUY2, {38, 21}, "colour"},
      {"UYVY small, odd height, over a picture", VIDEO_FORMAT_UYVY, {38, 21}, "picture"},
      {"UYVY 720p", VIDEO_FORMAT_UYVY, {1280, 720}, "colour"},
      {"BGRA 720p transparent", VIDEO_FORMAT_BGRA, {1280, 720}, "transparent"},
      {"BGRA small odd", VIDEO_FORMAT_BGRA, {37, 21}, "colour"},
      {"BGRX small odd transparent", VIDEO_FORMAT_BGRX, {37, 21}, "transparent"},
      {"RGBA 720p", VIDEO_FORMAT_RGBA, {1280, 720}, "picture"},
      {"RGBA small odd transparent", VIDEO_FORMAT_RGBA, {37, 21}, "transparent"},
      {"I420 small odd, tuned, over a picture", VIDEO_FORMAT_I420, {37, 21}, "picture", true},
      {"NV12 720p, tuned", VIDEO_FORMAT_NV12, {1280, 720}, "colour", true},
  };
  const cv::Vec3b green(40, 180, 20);
  cv::RNG rng(5);
  const cv::Mat picture = RandomPicture({48, 40}, rng);  // another shape: fit matters
  cv::imwrite("picture.png", picture);
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // The plate is the empty scene as the filter reads it in this format.
    const cv::Mat scene = Scene(c.size);
    const cv::Mat plate = BgrOf(*MakeFrame(c.format, scene, 0));
    cv::Mat noise(c.size, CV_8UC1);
    cv::randu(noise, 0, 6);
    const std::string platePath = std::string(c.name) + ".png";
    ASSERT_TRUE(cv::imwrite(platePath, plate) && cv::imwrite(NoiseMapPath(platePath), noise));

    const Data settings(obs_data_create());
    obs_data_set_string(settings.get(), "plate_file", platePath.c_str());
    obs_data_set_string(settings.get(), "background", c.background);
    obs_data_set_string(settings.get(), "picture", "picture.png");
    obs_data_set_string(settings.get(), "fit", c.tuned ? "stretch" : "contain");
    obs_data_set_int(settings.get(), "colour",
                     0xFF000000 | green[0] << 16 | green[1] << 8 | green[2]);
    obs_data_set_int(settings.get(), "softness", 8);
    KeySettings key;
    key.softness = 8;
    int threshold = CleanThreshold;
    if (c.tuned) {
      obs_data_set_int(settings.get(), "threshold", threshold = 40);
      obs_data_set_bool(settings.get(), "noise_aware", key.noiseAware = false);
      obs_data_set_int(settings.get(), "despeckle", key.despeckle = 20);
      obs_data_set_int(settings.get(), "refine", key.refine = 4);
      obs_data_set_bool(settings.get(), "solve_edges", key.solveEdges = false);
      obs_data_set_string(settings.get(), "shadows", "transfer");
      key.shadows = ShadowMode::Transfer;
    }
    AddFilter(settings.get());

    const std::string background = c.background;
    const KeyOutput output =
        background == "transparent" ? KeyOutput::Transparent : KeyOutput::Composite;
    const Fit fit = c.tuned ? Fit::Stretch : Fit::Contain;
    const cv::Mat backdrop = background == "picture"  ? FitPicture(picture, c.size, fit)
                             : background == "colour" ? PlainColour(c.size, green)
                                                      : cv::Mat();
    Keyer keyer(plate, noise, threshold, key, output);

    for (int step = 0; step < 3; ++step) {
      SCOPED_TRACE("frame " + std::to_string(step));
      Frame in = MakeFrame(c.format, WithSubject(scene, step), 0);
      Frame out = step == 0 ? PushUntilKeyed(*in) : nullptr;
      if (step > 0) {
        in->timestamp = next_++ * FrameNanoseconds;
        out = Push(*in);
      }
      ASSERT_TRUE(out) << "no keyed frame came out; status: " << Status();
      cv::Mat keyed;
      keyer.Key(BgrOf(*in), backdrop, keyed);
      Frame expected = Copy(*in);
      WriteKeyed(keyed, *expected);
      EXPECT_EQ(out->format, expected->format);
      EXPECT_EQ(Describe(FirstDifference(*out, *expected)), "the same");
    }
    EXPECT_NE(Status().find(platePath), std::string::npos) << Status();
  }
}

// The filter's defaults are the render's: the key's, red behind, a picture covering the frame,
// and a live plate's seconds.
TEST_F(ObsFilterTest, StartsWithTheRendersDefaults) {
  const Data defaults(obs_get_source_defaults("fondilux_plate_key"));
  ASSERT_TRUE(defaults);
  const KeySettings key;
  const std::pair<const char*, long long> numbers[] = {
      {"threshold", CleanThreshold},
      {"softness", key.softness},
      {"despeckle", key.despeckle},
      {"refine", key.refine},
      {"capture_seconds", static_cast<long long>(LivePlateSeconds)},
      {"colour", 0xFF0000FF},  // red, as OBS keeps colours
  };
  for (const auto& [name, value] : numbers) {
    EXPECT_EQ(obs_data_get_int(defaults.get(), name), value) << name;
  }
  EXPECT_EQ(obs_data_get_bool(defaults.get(), "noise_aware"), key.noiseAware);
  EXPECT_EQ(obs_data_get_bool(defaults.get(), "solve_edges"), key.solveEdges);
  EXPECT_STREQ(obs_data_get_string(defaults.get(), "shadows"), "keep");
  EXPECT_STREQ(obs_data_get_string(defaults.get(), "fit"), "cover");
  EXPECT_STREQ(obs_data_get_string(defaults.get(), "background"), "colour");
}

// Until a plate comes, and when none can, every frame passes untouched, and the properties say
// why; a format the filter cannot convert is said once in OBS's log.
TEST_F(ObsFilterTest, PassesFramesThroughUntouchedAndSaysWhy) {
  struct Case {
    const char* name;
    video_format format;
    int width;
    const char* plate;  // "" for none
    const char* background;
    const char* status;  // in the properties' text
  };
  const Case cases[] = {
      {"no plate yet", VIDEO_FORMAT_NV12, 40, "", "colour", "Sin placa"},
      {"a plate file that is not there", VIDEO_FORMAT_I420, 40, "missing.png", "colour",
       "No se encuentra la placa «missing.png»"},
      {"a format it does not convert", VIDEO_FORMAT_I422, 40, "scene.png", "colour", "I422"},
      {"packed 4:2:2 of an odd width", VIDEO_FORMAT_YUY2, 39, "scene.png", "colour", "YUY2 39 px"},
      {"transparency in a format without alpha", VIDEO_FORMAT_NV12, 40, "scene.png", "transparent",
       "La transparencia necesita"},
  };
  const cv::Mat scene = Scene({40, 24});
  ASSERT_TRUE(cv::imwrite("scene.png", BgrOf(*MakeFrame(VIDEO_FORMAT_NV12, scene, 0))));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const Data settings(obs_data_create());
    obs_data_set_string(settings.get(), "plate_file", c.plate);
    obs_data_set_string(settings.get(), "background", c.background);
    AddFilter(settings.get());
    Frame in(obs_source_frame_create(c.format, c.width, scene.rows));
    video_format_get_parameters(VIDEO_CS_709, VIDEO_RANGE_PARTIAL, in->color_matrix,
                                in->color_range_min, in->color_range_max);
    cv::Mat bytes(1, static_cast<int>(in->linesize[0] * scene.rows), CV_8UC1, in->data[0]);
    cv::randu(bytes, 0, 256);
    if (Convertible(*in)) WriteKeyed(WithSubject(scene, 1), *in);
    // Long enough for the worker to have read the plate, had there been one to read.
    for (int frame = 0; frame < 15; ++frame) {
      in->timestamp = next_++ * FrameNanoseconds;
      const Frame out = Push(*in);
      ASSERT_TRUE(out);
      EXPECT_EQ(Describe(FirstDifference(*out, *in)), "the same") << "frame " << frame;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(Status().find(c.status), std::string::npos) << Status();
  }
  EXPECT_EQ(WarningsWith("I422"), 1) << "the unconverted format, once in the log";
}

// A capture learns the plate from the frames of the next seconds, with a countdown; a change of
// the source's size drops it; saved, its path is in the filter's settings and both pictures,
// plate and noise map, are on disk.
TEST_F(ObsFilterTest, CapturesAPlateDropsItAtAnotherSizeAndSavesIt) {
  const cv::Size size(48, 32);
  const cv::Mat scene = Scene(size);
  const Data settings(obs_data_create());
  obs_data_set_int(settings.get(), "capture_seconds", 1);
  obs_data_set_string(settings.get(), "save_file",
                      (folder_.path() / "saved" / "plate.png").c_str());
  AddFilter(settings.get());
  Click("capture");
  Frame empty = MakeFrame(VIDEO_FORMAT_I420, scene, 0);
  bool countedDown = false;
  // A second of frames at 30 a second, then some more while the worker finds the plate.
  Frame out;
  for (int frame = 0; frame < 30 || !out || !FirstDifference(*out, *empty); ++frame) {
    ASSERT_LT(frame, 600) << Status();
    empty->timestamp = next_++ * FrameNanoseconds;
    out = Push(*empty);
    ASSERT_TRUE(out);
    countedDown |= Status().find("Capturando la placa: quedan 1 s") != std::string::npos;
    if (frame >= 30) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(countedDown);
  EXPECT_NE(Status().find("Recortando con la placa capturada"), std::string::npos) << Status();

  // The captured plate is the scene, its noise measured on identical frames.
  const cv::Mat plate = BgrOf(*empty);
  const std::vector<cv::Mat> samples(MedianPlateSamples, plate);
  Keyer keyer(plate, PlateNoise(samples, plate), CleanThreshold, KeySettings(),
              KeyOutput::Composite);
  Frame in = MakeFrame(VIDEO_FORMAT_I420, WithSubject(scene, 0), next_++ * FrameNanoseconds);
  // The keyer has seen the empty frame keyed once already, as the filter's has.
  cv::Mat keyed;
  keyer.Key(plate, PlainColour(size, PlainRed), keyed);
  keyer.Key(BgrOf(*in), PlainColour(size, PlainRed), keyed);
  Frame expected = Copy(*in);
  WriteKeyed(keyed, *expected);
  out = Push(*in);
  ASSERT_TRUE(out);
  EXPECT_EQ(Describe(FirstDifference(*out, *expected)), "the same");

  Click("save");
  const std::filesystem::path saved = folder_.path() / "saved" / "plate.png";
  std::string plateFile;
  for (int wait = 0; wait < 1000 && plateFile != saved.string(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const Data now(obs_source_get_settings(filter_.get()));
    plateFile = obs_data_get_string(now.get(), "plate_file");
  }
  EXPECT_EQ(plateFile, saved.string());
  EXPECT_TRUE(SameImage(cv::imread(saved.string()), plate));
  EXPECT_EQ(cv::imread(NoiseMapPath(saved.string()), cv::IMREAD_GRAYSCALE).size(), size);
  EXPECT_NE(Status().find("Placa guardada"), std::string::npos) << Status();

  Frame larger = MakeFrame(VIDEO_FORMAT_I420, Scene({64, 32}), next_++ * FrameNanoseconds);
  out = Push(*larger);
  ASSERT_TRUE(out);
  EXPECT_EQ(Describe(FirstDifference(*out, *larger)), "the same");
  EXPECT_NE(Status().find("La fuente cambió de tamaño (48×32 → 64×32)"), std::string::npos)
      << Status();
}

// Leaves in gusts, a screen: a patch that changes colour from frame to frame keys as the scene
// with the looks a capture learns from those frames, saved beside the plate and read back with
// it; without them, its other colour is the subject.
TEST_F(ObsFilterTest, KeysAPatchThatNeverStandsStillAsTheSceneWithTheLooksItCapturedOrRead) {
  const cv::Size size(48, 32);
  const cv::Rect patch(32, 0, 16, 16);  // one of the plate's blocks, away from the subject
  const cv::Rect inside(35, 3, 10, 10);
  const cv::Scalar colours[] = {{30, 120, 40}, {230, 200, 180}};
  const cv::Mat scene = Scene(size);
  const auto flickering = [&](const cv::Mat& picture, int k) {
    cv::Mat frame = picture.clone();
    frame(patch).setTo(colours[k % 2]);
    return MakeFrame(VIDEO_FORMAT_BGRA, frame, next_++ * FrameNanoseconds);
  };
  // Whether the patch shows the backdrop in both its colours, the subject kept beside it.
  const auto keysThePatchAway = [&]() {
    bool away = true;
    for (const int k : {0, 1}) {
      Frame in = flickering(WithSubject(scene, 0), k);
      Frame out = Push(*in);
      EXPECT_TRUE(out);
      if (!out) return false;
      const cv::Mat keyed = BgrOf(*out);
      EXPECT_NE(keyed.at<cv::Vec3b>(size.height / 2, size.width / 3), PlainRed) << "the subject";
      cv::Mat off;
      cv::absdiff(keyed(inside), cv::Scalar(PlainRed[0], PlainRed[1], PlainRed[2]), off);
      away &= cv::countNonZero(off.reshape(1)) == 0;
    }
    return away;
  };

  const Data settings(obs_data_create());
  obs_data_set_int(settings.get(), "capture_seconds", 1);
  obs_data_set_string(settings.get(), "save_file", "saved.png");
  AddFilter(settings.get());
  Click("capture");
  Frame out;
  for (int frame = 0; frame < 30 || !out || Status().find("capturada") == std::string::npos;
       ++frame) {
    ASSERT_LT(frame, 600) << Status();
    out = Push(*flickering(scene, frame));
    ASSERT_TRUE(out);
    if (frame >= 30) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(keysThePatchAway()) << "the captured plate";

  Click("save");
  for (int wait = 0; wait < 1000 && Status().find("Placa guardada") == std::string::npos; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists("saved-looks.png")) << Status();
  struct Case {
    const char* name;
    const char* plate;
    bool looksBeside;
  };
  const Case cases[] = {
      {"its looks beside", "with.png", true},
      {"the plate alone", "alone.png", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.plate;
    std::filesystem::copy_file("saved.png", path);
    if (c.looksBeside) std::filesystem::copy_file("saved-looks.png", LooksPath(path));
    const Data file(obs_data_create());
    obs_data_set_string(file.get(), "plate_file", c.plate);
    obs_source_update(filter_.get(), file.get());
    for (int wait = 0; wait < 1000 && Status().find(c.plate) == std::string::npos; ++wait) {
      Push(*flickering(scene, wait));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(keysThePatchAway(), c.looksBeside) << Status();
  }
}

// A setting changed while frames flow applies within the next frames, without a new plate.
TEST_F(ObsFilterTest, AppliesAChangedSettingAtTheNextFrames) {
  const cv::Size size(32, 24);
  const cv::Mat scene = Scene(size);
  ASSERT_TRUE(cv::imwrite("scene.png", scene));
  const Data settings(obs_data_create());
  obs_data_set_string(settings.get(), "plate_file", "scene.png");
  AddFilter(settings.get());
  Frame in = MakeFrame(VIDEO_FORMAT_BGRA, WithSubject(scene, 0), 0);
  Frame out = PushUntilKeyed(*in);
  ASSERT_TRUE(out);
  const cv::Vec3b corner(out->data[0][0], out->data[0][1], out->data[0][2]);
  EXPECT_EQ(corner, PlainRed);

  const Data blue(obs_data_create());
  obs_data_set_int(blue.get(), "colour", 0xFFFF0000);
  obs_source_update(filter_.get(), blue.get());
  cv::Vec3b now = corner;
  for (int frame = 0; frame < 3 && now != cv::Vec3b(255, 0, 0); ++frame) {
    in->timestamp = next_++ * FrameNanoseconds;
    out = Push(*in);
    ASSERT_TRUE(out);
    now = cv::Vec3b(out->data[0][0], out->data[0][1], out->data[0][2]);
  }
  EXPECT_EQ(now, cv::Vec3b(255, 0, 0));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Libobs);
  return RUN_ALL_TESTS();
}

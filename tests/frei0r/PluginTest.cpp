// fondilux.so through the frei0r API alone, loaded with dlopen as hosts load it.

#include <dlfcn.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// frei0r.h declares its entry points without C linkage.
extern "C" {
#include <frei0r.h>
}
#include <gtest/gtest.h>
#include <QDomDocument>
#include <QFile>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "matte/Keyer.h"
#include "render/Settings.h"
#include "support/SoftBorder.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

const char* const PluginPath = FONDILUX_FREI0R_PLUGIN;
const char* const KdenliveEffect = FONDILUX_KDENLIVE_EFFECT;
constexpr int Threshold = 30;
// Pixels past the frame that the plugin must leave alone.
constexpr size_t Guard = 64;
constexpr uint32_t Canary = 0xDEADBEEF;

enum Parameter {
  Plate,
  ThresholdValue,
  Softness,
  NoiseAware,
  Despeckle,
  Refine,
  Output,
  Colour,
  Learn,
  SolveEdges
};

struct Plugin {
  std::unique_ptr<void, int (*)(void*)> library{dlopen(PluginPath, RTLD_NOW | RTLD_LOCAL), dlclose};
  template <typename Function>
  Function Find(const char* name) {
    return library ? reinterpret_cast<Function>(dlsym(library.get(), name)) : nullptr;
  }
  decltype(&f0r_init) init = Find<decltype(init)>("f0r_init");
  decltype(&f0r_deinit) deinit = Find<decltype(deinit)>("f0r_deinit");
  decltype(&f0r_get_plugin_info) pluginInfo = Find<decltype(pluginInfo)>("f0r_get_plugin_info");
  decltype(&f0r_get_param_info) paramInfo = Find<decltype(paramInfo)>("f0r_get_param_info");
  decltype(&f0r_construct) construct = Find<decltype(construct)>("f0r_construct");
  decltype(&f0r_destruct) destruct = Find<decltype(destruct)>("f0r_destruct");
  decltype(&f0r_set_param_value) set = Find<decltype(set)>("f0r_set_param_value");
  decltype(&f0r_get_param_value) get = Find<decltype(get)>("f0r_get_param_value");
  decltype(&f0r_update) update = Find<decltype(update)>("f0r_update");
};

using Instance = std::unique_ptr<void, void (*)(f0r_instance_t)>;

// A host's frame buffer: RGBA pixels, then a guard of canaries.
struct HostFrame {
  cv::Size size;
  std::vector<uint32_t> pixels;

  explicit HostFrame(cv::Size frameSize)
      : size(frameSize), pixels(frameSize.area() + Guard, Canary) {}
  static HostFrame FromBgr(const cv::Mat& bgr) {
    HostFrame frame(bgr.size());
    cv::cvtColor(bgr, frame.Rgba(), cv::COLOR_BGR2RGBA);
    return frame;
  }
  cv::Mat Rgba() { return cv::Mat(size, CV_8UC4, pixels.data()); }
  bool GuardIntact() const {
    for (size_t i = size.area(); i < pixels.size(); ++i) {
      if (pixels[i] != Canary) return false;
    }
    return true;
  }
};

class Frei0rPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin_.library) << dlerror();
    ASSERT_TRUE(plugin_.init && plugin_.deinit && plugin_.pluginInfo && plugin_.paramInfo &&
                plugin_.construct && plugin_.destruct && plugin_.set && plugin_.get &&
                plugin_.update);
    plugin_.init();
  }
  void TearDown() override { plugin_.deinit(); }

  Instance Construct(cv::Size size) {
    return Instance(plugin_.construct(size.width, size.height), plugin_.destruct);
  }
  void SetDouble(const Instance& instance, int index, double value) {
    plugin_.set(instance.get(), &value, index);
  }
  double GetDouble(const Instance& instance, int index) {
    double value = -1;
    plugin_.get(instance.get(), &value, index);
    return value;
  }
  void SetPlate(const Instance& instance, const std::string& path) {
    const char* text = path.c_str();
    plugin_.set(instance.get(), &text, Plate);
  }
  // The threshold alone, as the render's --hard.
  void MakeHard(const Instance& instance) {
    SetDouble(instance, ThresholdValue, Threshold / 255.0);
    for (const int index : {Softness, NoiseAware, Despeckle, Refine}) {
      SetDouble(instance, index, 0);
    }
  }
  // The frame's output, from a buffer of its own.
  cv::Mat Run(const Instance& instance, const cv::Mat& bgr, double time = 0) {
    HostFrame in = HostFrame::FromBgr(bgr);
    HostFrame out(bgr.size());
    plugin_.update(instance.get(), time, in.pixels.data(), out.pixels.data());
    EXPECT_TRUE(in.GuardIntact() && out.GuardIntact()) << "a write past the frame";
    return out.Rgba().clone();
  }

  ScratchFolder folder_;
  Plugin plugin_;
};

// A textured scene, and the scene with a block of it inverted: mostly far from the plate, with
// the odd pixel near mid-grey that is not.
cv::Mat Scene(cv::Size size) {
  cv::RNG rng(7);
  return RandomPicture(size, rng);
}

cv::Mat WithBlock(const cv::Mat& scene, cv::Rect block) {
  cv::Mat frame = scene.clone();
  cv::bitwise_not(frame(block), frame(block));
  return frame;
}

cv::Mat BgrToRgba(const cv::Mat& bgr) {
  cv::Mat rgba;
  cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
  return rgba;
}

TEST_F(Frei0rPluginTest, DescribesAFilterOnRgbaWithItsParametersInHostOrder) {
  f0r_plugin_info_t info{};
  plugin_.pluginInfo(&info);
  EXPECT_STREQ(info.name, "fondilux");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  // The order is the one ffmpeg's "frei0r=fondilux:plate|threshold|…" and the README follow.
  const std::pair<const char*, int> expected[] = {
      {"plate", F0R_PARAM_STRING},        {"threshold", F0R_PARAM_DOUBLE},
      {"softness", F0R_PARAM_DOUBLE},     {"noise-aware", F0R_PARAM_BOOL},
      {"despeckle", F0R_PARAM_DOUBLE},    {"refine", F0R_PARAM_DOUBLE},
      {"output", F0R_PARAM_DOUBLE},       {"colour", F0R_PARAM_COLOR},
      {"learn-frames", F0R_PARAM_DOUBLE}, {"solve-edges", F0R_PARAM_BOOL},
  };
  ASSERT_EQ(info.num_params, static_cast<int>(std::size(expected)));
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t param{};
    plugin_.paramInfo(&param, i);
    EXPECT_STREQ(param.name, expected[i].first) << i;
    EXPECT_EQ(param.type, expected[i].second) << i;
    EXPECT_NE(param.explanation, nullptr) << i;
  }
}

// A still soft edge keeps the mean of its last solves while the host's time moves on; a frame at
// or before the last one's time (the same frame again, or a seek back) keys as a first frame.
TEST_F(Frei0rPluginTest, AFrameAtOrBeforeTheLastOnesTimeKeysAsAFirstFrame) {
  const SoftBorder edge = MakeSoftBorder({128, 32}, 88, {230, 40, 250});
  ASSERT_TRUE(cv::imwrite("plate.png", edge.plate));
  cv::RNG rng(3);
  std::vector<cv::Mat> frames;  // the camera's noise over the edge
  for (int k = 0; k < 3; ++k) {
    cv::Mat noise(edge.frame.size(), CV_16SC3), frame;
    rng.fill(noise, cv::RNG::UNIFORM, -6, 7);
    cv::add(edge.frame, noise, frame, cv::noArray(), CV_8UC3);
    frames.push_back(frame);
  }
  const auto keyer = [&] {
    Instance instance = Construct(edge.frame.size());
    SetPlate(instance, "plate.png");
    return instance;
  };
  const Instance alone = keyer();
  const cv::Mat first = Run(alone, frames[2], 80);
  const std::pair<const char*, double> seeks[] = {{"the same time again", 80}, {"a seek back", 40}};
  for (const auto& [name, time] : seeks) {
    SCOPED_TRACE(name);
    const Instance played = keyer();
    Run(played, frames[0], 0);
    Run(played, frames[1], 40);
    ASSERT_FALSE(SameImage(Run(played, frames[2], 80), first)) << "the frames before count";
    EXPECT_TRUE(SameImage(Run(played, frames[2], time), first));
  }
}

TEST_F(Frei0rPluginTest, RefusesAnEmptyOrHugeFrameSize) {
  testing::internal::CaptureStderr();
  for (const cv::Size size : {cv::Size(0, 48), cv::Size(64, 0), cv::Size(1 << 16, 1 << 16)}) {
    EXPECT_EQ(plugin_.construct(size.width, size.height), nullptr) << size;
  }
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Frei0rPluginTest, ParametersStartAtTheRendersDefaultsAndComeBackAsSet) {
  const Instance instance = Construct({64, 48});
  ASSERT_TRUE(instance);
  struct Case {
    const char* name;
    int index;
    std::optional<double> set;  // none: the default is read
    double expected;
  };
  const Case cases[] = {
      {"the cleaned key's threshold", ThresholdValue, std::nullopt, CleanThreshold / 255.0},
      {"softness 0", Softness, std::nullopt, 0},
      {"noise-aware on", NoiseAware, std::nullopt, 1},
      {"despeckle of 10000", Despeckle, std::nullopt, KeySettings().despeckle / 10000.0},
      {"refine of 64", Refine, std::nullopt, KeySettings().refine / 64.0},
      {"output alpha", Output, std::nullopt, 0},
      {"learn 90 frames of 300", Learn, std::nullopt, 90 / 300.0},
      {"edges solved", SolveEdges, std::nullopt, 1},
      {"a value in range", ThresholdValue, 0.3125, 0.3125},
      {"above 1 clamps", Softness, 1.5, 1},
      {"below 0 clamps", Despeckle, -0.5, 0},
      {"NaN leaves the value", Refine, std::numeric_limits<double>::quiet_NaN(),
       KeySettings().refine / 64.0},
      {"bool off", NoiseAware, 0, 0},
      {"matte", Output, 0.5, 0.5},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    if (c.set) SetDouble(instance, c.index, *c.set);
    EXPECT_DOUBLE_EQ(GetDouble(instance, c.index), c.expected) << c.name;
  }
  SetDouble(instance, Softness, 1.5);
  // Out of range is said once, naming the first parameter given so.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "fondilux: softness va de 0 a 1: 1.5 se toma como 1.\n");

  f0r_param_color_t colour{};
  plugin_.get(instance.get(), &colour, Colour);
  EXPECT_EQ(std::make_tuple(colour.r, colour.g, colour.b), std::make_tuple(1.0f, 0.0f, 0.0f))
      << "the render's default colour, red";
  const f0r_param_color_t green{0.0f, 0.5f, 0.25f};
  plugin_.set(instance.get(), const_cast<f0r_param_color_t*>(&green), Colour);
  plugin_.get(instance.get(), &colour, Colour);
  EXPECT_EQ(std::make_tuple(colour.r, colour.g, colour.b), std::make_tuple(0.0f, 0.5f, 0.25f));

  char* plate = nullptr;
  plugin_.get(instance.get(), &plate, Plate);
  ASSERT_NE(plate, nullptr);
  EXPECT_STREQ(plate, "");
  {
    // The host's string goes away after the call; the plugin keeps its own copy.
    std::string path = "plates/empty scene.png";
    SetPlate(instance, path);
    path.assign(path.size(), 'x');
  }
  plugin_.get(instance.get(), &plate, Plate);
  EXPECT_STREQ(plate, "plates/empty scene.png");
}

// Kdenlive reads its effect description with QDomDocument, as here: the description must name
// the plugin and each of its parameters, in order, with a control of the parameter's type whose
// default, scaled by its factor, is the plugin's own.
TEST_F(Frei0rPluginTest, KdenliveEffectDescribesEveryParameterAsThePluginHasIt) {
  QFile file(KdenliveEffect);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QDomDocument document;
  QString error;
  ASSERT_TRUE(document.setContent(&file, &error)) << error.toStdString();
  const QDomElement effect = document.documentElement();
  EXPECT_EQ(effect.tagName().toStdString(), "effect");
  EXPECT_EQ(effect.attribute("tag").toStdString(), "frei0r.fondilux");
  EXPECT_FALSE(effect.firstChildElement("name").text().isEmpty());

  f0r_plugin_info_t info{};
  plugin_.pluginInfo(&info);
  const Instance instance = Construct({64, 48});
  const QDomNodeList parameters = effect.elementsByTagName("parameter");
  ASSERT_EQ(parameters.size(), info.num_params);
  for (int i = 0; i < info.num_params; ++i) {
    const QDomElement parameter = parameters.at(i).toElement();
    const std::string control = parameter.attribute("type").toStdString();
    SCOPED_TRACE("parameter " + std::to_string(i) + ", " + control);
    EXPECT_EQ(parameter.attribute("name").toInt(), i);
    EXPECT_FALSE(parameter.firstChildElement("name").text().isEmpty());
    f0r_param_info_t param{};
    plugin_.paramInfo(&param, i);
    const double factor = parameter.attribute("factor", "1").toDouble();
    switch (param.type) {
      case F0R_PARAM_STRING:
        EXPECT_EQ(control, "url");
        break;
      case F0R_PARAM_BOOL:
        EXPECT_EQ(control, "bool");
        EXPECT_EQ(parameter.attribute("default").toDouble(), GetDouble(instance, i));
        break;
      case F0R_PARAM_COLOR: {
        EXPECT_EQ(control, "color");
        f0r_param_color_t colour{};
        plugin_.get(instance.get(), &colour, i);
        const QString expected =
            QString::asprintf("#%02x%02x%02x", static_cast<int>(std::lround(colour.r * 255)),
                              static_cast<int>(std::lround(colour.g * 255)),
                              static_cast<int>(std::lround(colour.b * 255)));
        EXPECT_EQ(parameter.attribute("default").toStdString(), expected.toStdString());
        break;
      }
      case F0R_PARAM_DOUBLE:
        if (control == "list") {
          const QStringList values = parameter.attribute("paramlist").split(';');
          EXPECT_EQ(values.size(),
                    parameter.firstChildElement("paramlistdisplay").text().split(',').size());
          EXPECT_TRUE(values.contains(parameter.attribute("default")));
        } else {
          EXPECT_EQ(control, "constant");
          EXPECT_GE(parameter.attribute("min").toDouble() / factor, 0);
          EXPECT_LE(parameter.attribute("max").toDouble() / factor, 1);
        }
        EXPECT_NEAR(parameter.attribute("default").toDouble() / factor, GetDouble(instance, i),
                    1e-12);
        break;
      default:
        ADD_FAILURE() << "a parameter of type " << param.type;
    }
  }
}

// The same plate and frame at two sizes, one of them a width no multiple of 8, in every output;
// the keying core with the same settings is the oracle, and the hard key also the plain rule.
TEST_F(Frei0rPluginTest, KeysFramesOfTwoSizesInEveryOutputAsTheCoreDoes) {
  struct Mode {
    const char* name;
    double value;
    KeyOutput core;
  };
  const Mode modes[] = {{"alpha", 0, KeyOutput::Transparent},
                        {"matte", 0.5, KeyOutput::Matte},
                        {"composite", 1, KeyOutput::Composite}};
  const cv::Vec3b green(0, 255, 0);
  for (const cv::Size size : {cv::Size(64, 48), cv::Size(50, 30)}) {
    const cv::Mat scene = Scene(size);
    const std::string platePath = "plate-" + std::to_string(size.width) + ".png";
    ASSERT_TRUE(cv::imwrite(platePath, scene));
    const cv::Mat frame = WithBlock(scene, cv::Rect(10, 8, 21, 13));
    for (const bool hard : {true, false}) {
      for (const Mode& mode : modes) {
        SCOPED_TRACE(std::to_string(size.width) + " wide, " + mode.name +
                     (hard ? ", hard" : ", cleaned"));
        const Instance instance = Construct(size);
        ASSERT_TRUE(instance);
        SetPlate(instance, platePath);
        if (hard) MakeHard(instance);
        SetDouble(instance, Output, mode.value);
        const f0r_param_color_t colour{0.0f, 1.0f, 0.0f};
        plugin_.set(instance.get(), const_cast<f0r_param_color_t*>(&colour), Colour);
        const cv::Mat got = Run(instance, frame);

        Keyer keyer(scene, cv::Mat(), hard ? Threshold : CleanThreshold,
                    hard ? KeySettings::Hard() : KeySettings(), mode.core);
        cv::Mat keyed, expected;
        keyer.Key(frame, cv::Mat(size, CV_8UC3, cv::Scalar(green)), keyed);
        cv::cvtColor(
            keyed, expected,
            mode.core == KeyOutput::Transparent ? cv::COLOR_BGRA2RGBA : cv::COLOR_BGR2RGBA);
        EXPECT_TRUE(SameImage(got, expected));
        if (hard && mode.core == KeyOutput::Transparent) {
          cv::Mat alpha;
          cv::extractChannel(got, alpha, 3);
          EXPECT_TRUE(SameImage(alpha, (LargestDifference(frame, scene) > Threshold)));
        }
      }
    }
  }
}

TEST_F(Frei0rPluginTest, KeysInPlaceWhenTheHostGivesOneBuffer) {
  const cv::Size size(50, 30);
  const cv::Mat scene = Scene(size);
  ASSERT_TRUE(cv::imwrite("plate.png", scene));
  const cv::Mat frame = WithBlock(scene, cv::Rect(3, 3, 9, 9));
  const Instance instance = Construct(size);
  SetPlate(instance, "plate.png");
  const cv::Mat apart = Run(instance, frame);

  HostFrame both = HostFrame::FromBgr(frame);
  plugin_.update(instance.get(), 0, both.pixels.data(), both.pixels.data());
  EXPECT_TRUE(both.GuardIntact());
  EXPECT_TRUE(SameImage(both.Rgba(), apart));
}

// A host's preview at half the project's size, with the plate saved at full size: the plate is
// scaled to the frames, and keys them as a plate of their own size does.
TEST_F(Frei0rPluginTest, ScalesAPlateOfTheFramesShapeToTheirSize) {
  const cv::Size size(50, 30);
  const cv::Mat scene = Scene(size);
  cv::Mat large;
  cv::resize(scene, large, size * 2, 0, 0, cv::INTER_NEAREST);
  ASSERT_TRUE(cv::imwrite("large.png", large));
  ASSERT_TRUE(cv::imwrite("plate.png", scene));
  const cv::Mat frame = WithBlock(scene, cv::Rect(10, 8, 21, 13));
  cv::Mat got[2];
  for (const int k : {0, 1}) {
    const Instance instance = Construct(size);
    SetPlate(instance, k == 0 ? "large.png" : "plate.png");
    got[k] = Run(instance, frame);
  }
  EXPECT_TRUE(SameImage(got[0], got[1]));
  EXPECT_FALSE(SameImage(got[0], BgrToRgba(frame))) << "passed through unkeyed";
}

// A frame that cannot be keyed reaches the host as it came, alpha included, and the host's log
// says why once.
TEST_F(Frei0rPluginTest, PassesFramesThroughUntouchedWhenThePlateCannotServe) {
  const cv::Size size(50, 30);
  ASSERT_TRUE(cv::imwrite("large.png", Scene({64, 48})));
  std::ofstream("text.png") << "not a picture";
  // A noise map or looks beside a plate that are not of it would key otherwise than it did.
  for (const char* plate : {"noisy.png", "looks.png"}) ASSERT_TRUE(cv::imwrite(plate, Scene(size)));
  ASSERT_TRUE(cv::imwrite("noisy-noise.png", cv::Mat(3, 3, CV_8UC1, cv::Scalar(9))));
  ASSERT_TRUE(cv::imwrite("looks-looks.png", Scene(size)));
  struct Case {
    const char* name;
    std::string plate;
    std::string said;
  };
  const Case cases[] = {
      {"a plate of another size", "large.png", "mide 64×48 y los fotogramas miden 50×30"},
      {"no such file", "missing.png", "No se encuentra la placa «missing.png»"},
      {"not a picture", "text.png", "«text.png» no es una imagen legible"},
      {"a noise map of another size", "noisy.png", "El mapa de ruido «noisy-noise.png»"},
      {"looks that are not of the plate", "looks.png", "Las apariencias «looks-looks.png»"},
  };
  cv::Mat frame = BgrToRgba(WithBlock(Scene(size), cv::Rect(0, 0, 9, 9)));
  frame.col(4).setTo(cv::Scalar(1, 2, 3, 77));
  for (const Case& c : cases) {
    const Instance instance = Construct(size);
    SetPlate(instance, c.plate);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      HostFrame in(size), out(size);
      frame.copyTo(in.Rgba());
      plugin_.update(instance.get(), i, in.pixels.data(), out.pixels.data());
      EXPECT_TRUE(SameImage(out.Rgba(), frame)) << c.name;
      EXPECT_TRUE(out.GuardIntact()) << c.name;
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.said), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(log.find(c.said), log.rfind(c.said)) << c.name << ": said more than once";
  }
}

// With no file, the median of the first frames: a passer-by in a minority of them is outvoted,
// those frames go out as they came, and keying starts with the last of them.
TEST_F(Frei0rPluginTest, LearnsThePlateFromTheFirstFramesWithoutAFile) {
  const cv::Size size(50, 30);
  const cv::Mat scene = Scene(size);
  const Instance instance = Construct(size);
  MakeHard(instance);
  constexpr int Frames = 5;
  SetDouble(instance, Learn, Frames / 300.0);
  for (int i = 0; i < Frames; ++i) {
    const cv::Mat frame = i < 2 ? WithBlock(scene, cv::Rect(10 * i, 5, 8, 8)) : scene;
    const cv::Mat got = Run(instance, frame);
    cv::Mat alpha;
    cv::extractChannel(got, alpha, 3);
    if (i + 1 < Frames) {
      EXPECT_TRUE(SameImage(got, BgrToRgba(frame))) << "frame " << i << " while learning";
    } else {
      EXPECT_EQ(cv::countNonZero(alpha), 0) << "the scene against itself";
    }
  }
  const cv::Mat frame = WithBlock(scene, cv::Rect(30, 10, 7, 6));
  cv::Mat alpha;
  cv::extractChannel(Run(instance, frame), alpha, 3);
  EXPECT_TRUE(SameImage(alpha, (LargestDifference(frame, scene) > Threshold)));

  // Settings changed between frames, as MLT sets them before every frame, apply at once.
  SetDouble(instance, ThresholdValue, 1);
  cv::extractChannel(Run(instance, frame), alpha, 3);
  EXPECT_EQ(cv::countNonZero(alpha), 0) << "nothing differs by more than 255";
}

// The noise map beside the plate, as --save-plate writes it: where its noise of 20 raises the
// threshold to 60, a change of 50 is background, unless the key is told not to be noise-aware.
TEST_F(Frei0rPluginTest, ReadsTheNoiseMapBesideThePlate) {
  const cv::Size size(50, 30);
  const cv::Mat scene(size, CV_8UC3, cv::Scalar(100, 100, 100));
  ASSERT_TRUE(cv::imwrite("plate.png", scene));
  cv::Mat noise(size, CV_8UC1, cv::Scalar(0));
  noise(cv::Rect(0, 0, 25, 30)).setTo(20);
  ASSERT_TRUE(cv::imwrite("plate-noise.png", noise));
  cv::Mat frame = scene.clone();
  frame(cv::Rect(5, 5, 10, 10)).setTo(cv::Scalar(150, 150, 150));
  frame(cv::Rect(30, 5, 10, 10)).setTo(cv::Scalar(150, 150, 150));

  for (const bool noiseAware : {true, false}) {
    const Instance instance = Construct(size);
    SetPlate(instance, "plate.png");
    MakeHard(instance);
    SetDouble(instance, NoiseAware, noiseAware ? 1 : 0);
    cv::Mat alpha;
    cv::extractChannel(Run(instance, frame), alpha, 3);
    EXPECT_EQ(cv::countNonZero(alpha(cv::Rect(5, 5, 10, 10))), noiseAware ? 0 : 100)
        << "noise-aware " << noiseAware;
    EXPECT_EQ(cv::countNonZero(alpha(cv::Rect(30, 5, 10, 10))), 100)
        << "noise-aware " << noiseAware << ", where the map says the scene is still";
  }
}

// Instances share nothing and a frame's output depends on that frame alone: two instances, of two
// sizes and plates, on two threads at once, give what each gives alone, and what it gives with
// its frames in reverse, as after a seek back.
TEST_F(Frei0rPluginTest, InstancesOnHostThreadsShareNothingAndFramesMayComeInAnyOrder) {
  const cv::Size sizes[] = {{64, 48}, {50, 30}};
  std::vector<std::vector<cv::Mat>> frames(2);
  for (int n = 0; n < 2; ++n) {
    const cv::Mat scene = Scene(sizes[n]);
    ASSERT_TRUE(cv::imwrite("plate" + std::to_string(n) + ".png", scene));
    for (int i = 0; i < 12; ++i) {
      frames[n].push_back(WithBlock(scene, cv::Rect(2 * i, i, 9 + n, 7)));
    }
  }
  auto run = [&](int n, std::vector<cv::Mat>& outputs) {
    const Instance instance = Construct(sizes[n]);
    SetPlate(instance, "plate" + std::to_string(n) + ".png");
    for (const cv::Mat& frame : frames[n]) outputs.push_back(Run(instance, frame));
  };
  std::vector<cv::Mat> single[2], threaded[2];
  for (int n = 0; n < 2; ++n) {
    const Instance instance = Construct(sizes[n]);
    SetPlate(instance, "plate" + std::to_string(n) + ".png");
    single[n].resize(frames[n].size());
    for (size_t i = frames[n].size(); i-- > 0;) single[n][i] = Run(instance, frames[n][i]);
  }
  std::thread first(run, 0, std::ref(threaded[0]));
  std::thread second(run, 1, std::ref(threaded[1]));
  first.join();
  second.join();
  for (int n = 0; n < 2; ++n) {
    ASSERT_EQ(threaded[n].size(), single[n].size());
    for (size_t i = 0; i < single[n].size(); ++i) {
      EXPECT_TRUE(SameImage(threaded[n][i], single[n][i])) << "instance " << n << ", frame " << i;
    }
  }
}

}  // namespace

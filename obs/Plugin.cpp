// The OBS module fondilux-obs: one asynchronous video filter, "Fondo por placa (Fondilux)", a
// thin door onto PlateKeyFilter. OBS's settings become FilterSettings here, and the properties
// are laid out here; no exception crosses into OBS, which is C.

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include <obs/obs-module.h>

#include "obs/PlateKeyFilter.h"

// The second macro makes es-ES the locale that obs_module_text falls back to where the user's
// language lacks a text.
OBS_DECLARE_MODULE()
OBS_MODULE_USE_DEFAULT_LOCALE("fondilux-obs", "es-ES")

namespace {

// Saved scenes refer to the filter by this id; with another one OBS would no longer find the
// filter they name.
constexpr const char* FilterId = "fondilux_plate_key";
constexpr const char* PictureFilter =
    "Imágenes (*.png *.jpg *.jpeg *.bmp *.tif *.tiff *.webp);;Todos (*.*)";
// These limits bound what the property controls let the user enter; Read takes the stored numbers
// as they are.
constexpr int MaxThreshold = 255;
constexpr int MaxDespeckle = 100000;
constexpr int MaxRefine = 64;
constexpr int MaxCaptureSeconds = 30;

// Gives back the one reference that obs_data_create and obs_source_get_settings each hand to their
// caller.
struct DataRelease {
  void operator()(obs_data_t* data) const { obs_data_release(data); }
};
using Data = std::unique_ptr<obs_data_t, DataRelease>;

// The filter as OBS holds it. The source is borrowed: OBS destroys it after this.
struct Instance {
  obs_source_t* source;
  // Atomic because Destroy sets it on OBS's thread while the worker may be reading it in the
  // callbacks below.
  std::atomic<bool> destroying{false};
  // Keep it last: it is destroyed first, and its worker may still run the callbacks, which read
  // source and destroying, until it has been joined.
  PlateKeyFilter filter;

  // The callbacks hold this, so an Instance has to stay at its address; Create puts it on the
  // heap.
  explicit Instance(obs_source_t* owner)
      : source(owner),
        filter(FilterHost{[](const char* key) { return std::string(obs_module_text(key)); },
                          [this] {
                            // Makes an open properties window ask for the properties again, which
                            // is how a new status gets shown.
                            if (!destroying) obs_source_update_properties(source);
                          },
                          [this](const std::string& path) {
                            if (destroying) return;
                            // Kept in the filter's settings, so that OBS keys the same way after a
                            // restart.
                            const Data changes(obs_data_create());
                            // obs_source_update merges what it is given into the source's
                            // settings, so the one key is enough and the others keep their values.
                            obs_data_set_string(changes.get(), "plate_file", path.c_str());
                            obs_source_update(source, changes.get());
                          }}) {}
};

// The pointer is the one Create returned. It must not be null; Properties, which can be called
// without an instance, tests it first.
Instance& Of(void* data) {
  return *static_cast<Instance*>(data);
}

template <typename Value>
struct Named {
  // This is what the settings store. After a renaming, scenes saved with the old name would fall
  // back to the first row.
  const char* name;
  const char* text;  // the locale's key
  Value value;
};

const Named<BackgroundChoice> Backgrounds[] = {
    {"colour", "Background.Colour", BackgroundChoice::Colour},
    {"picture", "Background.Picture", BackgroundChoice::Picture},
    {"transparent", "Background.Transparent", BackgroundChoice::Transparent},
};
// The render's --fit and --shadows names.
const Named<Fit> Fits[] = {
    {"cover", "Fit.Cover", Fit::Cover},
    {"contain", "Fit.Contain", Fit::Contain},
    {"stretch", "Fit.Stretch", Fit::Stretch},
};
const Named<ShadowMode> Shadows[] = {
    {"keep", "Shadows.Keep", ShadowMode::Keep},
    {"remove", "Shadows.Remove", ShadowMode::Remove},
    {"transfer", "Shadows.Transfer", ShadowMode::Transfer},
};

template <typename Value, size_t Count>
Value ValueOf(const Named<Value> (&names)[Count], const char* name) {
  for (const auto& named : names) {
    // Compares the characters, not the pointers. A name no row has, the empty text of an unset key
    // included, gives the first row: an unknown background becomes Colour.
    if (std::string(name) == named.name) return named.value;
  }
  return names[0].value;
}

template <typename Value, size_t Count>
const char* NameOf(const Named<Value> (&names)[Count], Value value) {
  for (const auto& named : names) {
    if (named.value == value) return named.name;
  }
  return names[0].name;
}

template <typename Value, size_t Count>
void AddList(obs_properties_t* properties, const char* key, const char* text,
             const Named<Value> (&names)[Count]) {
  obs_property_t* list = obs_properties_add_list(properties, key, obs_module_text(text),
                                                 OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
  for (const auto& named : names) {
    // The user sees the locale's text but the settings keep the name, so a change of language
    // leaves saved choices valid.
    obs_property_list_add_string(list, obs_module_text(named.text), named.name);
  }
}

// OBS keeps colours as 0xAABBGGRR.
long long ObsColour(const cv::Vec3b& bgr) {
  // Blue 255, green 128, red 0 gives 0xFFFF8000, with alpha always full. The sum is made in long
  // long because 0xFF000000 does not fit a signed 32-bit int.
  return 0xFF000000LL | (static_cast<long long>(bgr[0]) << 16) | (bgr[1] << 8) | bgr[2];
}
// The inverse, with alpha dropped: 0xFFFF8000 gives back blue 255, green 128, red 0.
cv::Vec3b FromObsColour(long long colour) {
  return cv::Vec3b((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// The keys must be spelt as in Defaults and Properties: for a key with neither value nor default
// OBS gives 0, false or an empty text, so a slip would quietly turn a setting off.
FilterSettings Read(obs_data_t* data) {
  FilterSettings settings;
  settings.plateFile = obs_data_get_string(data, "plate_file");
  settings.threshold = static_cast<int>(obs_data_get_int(data, "threshold"));
  settings.key.softness = static_cast<int>(obs_data_get_int(data, "softness"));
  settings.key.noiseAware = obs_data_get_bool(data, "noise_aware");
  settings.key.despeckle = static_cast<int>(obs_data_get_int(data, "despeckle"));
  settings.key.refine = static_cast<int>(obs_data_get_int(data, "refine"));
  settings.key.solveEdges = obs_data_get_bool(data, "solve_edges");
  settings.key.shadows = ValueOf(Shadows, obs_data_get_string(data, "shadows"));
  settings.background = ValueOf(Backgrounds, obs_data_get_string(data, "background"));
  settings.picture = obs_data_get_string(data, "picture");
  settings.fit = ValueOf(Fits, obs_data_get_string(data, "fit"));
  settings.colour = FromObsColour(obs_data_get_int(data, "colour"));
  settings.captureSeconds = static_cast<double>(obs_data_get_int(data, "capture_seconds"));
  return settings;
}

const char* Name(void*) {
  return obs_module_text("FilterName");
}

void Defaults(obs_data_t* data) {
  // The defaults come from FilterSettings' own initialisers, so a change there reaches OBS without
  // a second list. The plate file and the picture get none and so start empty.
  const FilterSettings defaults;
  obs_data_set_default_int(data, "threshold", defaults.threshold);
  obs_data_set_default_int(data, "softness", defaults.key.softness);
  obs_data_set_default_bool(data, "noise_aware", defaults.key.noiseAware);
  obs_data_set_default_int(data, "despeckle", defaults.key.despeckle);
  obs_data_set_default_int(data, "refine", defaults.key.refine);
  obs_data_set_default_bool(data, "solve_edges", defaults.key.solveEdges);
  obs_data_set_default_string(data, "shadows", NameOf(Shadows, defaults.key.shadows));
  obs_data_set_default_string(data, "background", NameOf(Backgrounds, defaults.background));
  obs_data_set_default_string(data, "fit", NameOf(Fits, defaults.fit));
  obs_data_set_default_int(data, "colour", ObsColour(defaults.colour));
  obs_data_set_default_int(data, "capture_seconds", static_cast<int>(defaults.captureSeconds));
  // The path is allocated by OBS and can be null. OBS copies the default text, so the path can be
  // freed with bfree straight after.
  char* const savePath = obs_module_config_path("placa.png");
  obs_data_set_default_string(data, "save_file", savePath ? savePath : "");
  bfree(savePath);
}

void* Create(obs_data_t* settings, obs_source_t* source) {
  try {
    auto instance = std::make_unique<Instance>(source);
    // Done before OBS has the instance, so a stored plate file is already queued for reading when
    // frames arrive. If it throws, the unique_ptr frees the instance and OBS gets null, its sign
    // that creation failed.
    instance->filter.Update(Read(settings));
    // OBS owns it until Destroy.
    return instance.release();
  } catch (const std::exception& error) {
    blog(LOG_ERROR, "[fondilux-obs] %s", error.what());
    return nullptr;
  }
}

void Destroy(void* data) {
  // Set before the deletion: the deletion waits for the worker's current job, and that job's
  // callbacks must by then leave the source alone.
  Of(data).destroying = true;
  // The temporary takes ownership back from OBS and deletes the instance at the end of this
  // statement.
  std::unique_ptr<Instance>(&Of(data));
}

void Update(void* data, obs_data_t* settings) {
  try {
    Of(data).filter.Update(Read(settings));
  } catch (const std::exception& error) {
    blog(LOG_ERROR, "[fondilux-obs] %s", error.what());
  }
}

obs_source_frame* FilterVideo(void* data, obs_source_frame* frame) {
  // Process returns the very frame it was given, so there is no frame to hold back or release
  // here.
  return Of(data).filter.Process(frame);
}

bool CaptureClicked(obs_properties_t*, obs_property_t*, void* data) {
  Of(data).filter.Capture();
  // True asks OBS to refresh the properties; the capture itself begins with a later frame.
  return true;
}

bool SaveClicked(obs_properties_t*, obs_property_t*, void* data) {
  // The path is read from the source's settings at the click. SavePlate's job copies it, so the
  // settings may be released on return.
  const Data settings(obs_source_get_settings(Of(data).source));
  Of(data).filter.SavePlate(obs_data_get_string(settings.get(), "save_file"));
  return true;
}

// Only the background's own choices show.
bool BackgroundChanged(obs_properties_t* properties, obs_property_t*, obs_data_t* settings) {
  // With Transparent all three rows are hidden; their stored values stay for when another choice
  // brings them back.
  const BackgroundChoice choice = ValueOf(Backgrounds, obs_data_get_string(settings, "background"));
  obs_property_set_visible(obs_properties_get(properties, "picture"),
                           choice == BackgroundChoice::Picture);
  obs_property_set_visible(obs_properties_get(properties, "fit"),
                           choice == BackgroundChoice::Picture);
  obs_property_set_visible(obs_properties_get(properties, "colour"),
                           choice == BackgroundChoice::Colour);
  return true;
}

obs_properties_t* Properties(void* data) {
  obs_properties_t* properties = obs_properties_create();
  // OBS can ask for the properties of the filter type alone, with data null; the status is then
  // empty.
  const std::string status = data ? Of(data).filter.Status() : "";
  obs_properties_add_text(properties, "status", status.c_str(), OBS_TEXT_INFO);

  // The minimum of 1 matters: Learn divides by these seconds.
  obs_properties_add_int(properties, "capture_seconds", obs_module_text("CaptureSeconds"), 1,
                         MaxCaptureSeconds, 1);
  obs_properties_add_button(properties, "capture", obs_module_text("Capture"), CaptureClicked);
  obs_properties_add_path(properties, "plate_file", obs_module_text("PlateFile"), OBS_PATH_FILE,
                          PictureFilter, nullptr);
  obs_properties_add_path(properties, "save_file", obs_module_text("SaveFile"), OBS_PATH_FILE_SAVE,
                          "PNG (*.png)", nullptr);
  obs_properties_add_button(properties, "save", obs_module_text("Save"), SaveClicked);

  obs_properties_add_int_slider(properties, "threshold", obs_module_text("Threshold"), 0,
                                MaxThreshold, 1);
  obs_properties_add_int_slider(properties, "softness", obs_module_text("Softness"), 0,
                                MaxThreshold, 1);
  obs_properties_add_bool(properties, "noise_aware", obs_module_text("NoiseAware"));
  obs_properties_add_int(properties, "despeckle", obs_module_text("Despeckle"), 0, MaxDespeckle,
                         10);
  obs_properties_add_int_slider(properties, "refine", obs_module_text("Refine"), 0, MaxRefine, 1);
  obs_properties_add_bool(properties, "solve_edges", obs_module_text("SolveEdges"));
  AddList(properties, "shadows", "Shadows", Shadows);

  AddList(properties, "background", "Background", Backgrounds);
  // OBS also runs this callback when it applies the settings to the finished properties, so the
  // right rows show from the start.
  obs_property_set_modified_callback(obs_properties_get(properties, "background"),
                                     BackgroundChanged);
  obs_properties_add_path(properties, "picture", obs_module_text("Picture"), OBS_PATH_FILE,
                          PictureFilter, nullptr);
  AddList(properties, "fit", "Fit", Fits);
  obs_properties_add_color(properties, "colour", obs_module_text("Colour"));
  return properties;
}

}  // namespace

bool obs_module_load() {
  // Zeroed first, so that callbacks not set below are null and OBS skips them.
  obs_source_info info = {};
  info.id = FilterId;
  info.type = OBS_SOURCE_TYPE_FILTER;
  // Both flags together make it a filter for asynchronous sources, whose frames come through
  // filter_video in main memory.
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
  info.get_name = Name;
  info.create = Create;
  info.destroy = Destroy;
  info.update = Update;
  info.get_defaults = Defaults;
  info.get_properties = Properties;
  info.filter_video = FilterVideo;
  // OBS copies the structure, so a local one is enough.
  obs_register_source(&info);
  return true;
}

// The frei0r entry points of fondilux.so: a thin door onto PlateKeyFilter. No exception may cross
// into the host, which is C; what goes wrong is said on standard error, the host's log.

#include <dlfcn.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

// frei0r.h declares its entry points without C linkage.
extern "C" {
#include <frei0r.h>
}

#include "frei0r/PlateKeyFilter.h"

namespace {

// An instance as the host holds it: the filter, and the host's rows when it lays them out
// otherwise than frei0r says, which then pass through.
struct Instance {
  PlateKeyFilter filter;
  unsigned width;
  unsigned height;
  size_t paddedRowBytes;  // 0 when the rows are packed, as frei0r says
};

Instance& Of(f0r_instance_t instance) {
  return *static_cast<Instance*>(instance);
}

// ffmpeg 5.1's frei0r filter (libavfilter 8) hands over frames whose rows are padded to the
// processor's widest vector, where frei0r says rows are packed: at a width whose rows are not
// whole vectors every row after the first is read from the wrong place. The host is told by its
// name, the padding by libavutil's own rule; 0 for every other host and width.
size_t PaddedRowBytes(unsigned width) {
  const std::string host = program_invocation_short_name;
  if (host != "ffmpeg" && host != "ffplay") return 0;
  using Version = unsigned (*)();
  using Alignment = size_t (*)();
  const auto filterVersion = reinterpret_cast<Version>(dlsym(RTLD_DEFAULT, "avfilter_version"));
  const auto widest = reinterpret_cast<Alignment>(dlsym(RTLD_DEFAULT, "av_cpu_max_align"));
  if (!filterVersion || !widest || (filterVersion() >> 16) > 8) return 0;
  const size_t packed = size_t{width} * 4;
  const size_t padded = (packed + widest() - 1) / widest() * widest();
  return padded == packed ? 0 : padded;
}

void Report(const std::exception& error) {
  std::cerr << "fondilux: " << error.what() << "\n";
}

bool KnownParameter(int index) {
  return index >= 0 && index < ParameterCount;
}

}  // namespace

extern "C" {

int f0r_init() {
  return 1;
}

void f0r_deinit() {}

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
  info->name = "fondilux";
  info->author = "Fondilux developers";
  info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
  info->color_model = F0R_COLOR_MODEL_RGBA8888;
  info->frei0r_version = FREI0R_MAJOR_VERSION;
  info->major_version = 1;
  info->minor_version = 0;
  info->num_params = ParameterCount;
  info->explanation =
      "Keys out the background by its difference from a plate, a picture of the empty scene";
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
  if (!KnownParameter(index)) return;
  info->name = FilterParameters[index].name;
  info->type = FilterParameters[index].type;
  info->explanation = FilterParameters[index].explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
  try {
    const size_t padded = PaddedRowBytes(width);
    if (padded) {
      std::cerr << "fondilux: ffmpeg 5.1 pasa al filtro frei0r filas más largas que el ancho ("
                << width << " píxeles): los fotogramas pasan sin cambios. Lleve antes el ancho a "
                << "un múltiplo de 16 (scale=" << (width + 15) / 16 * 16 << ":-2 o pad, delante "
                << "de frei0r) o use melt.\n";
    }
    // The host owns it until f0r_destruct.
    return new Instance{PlateKeyFilter(width, height), width, height, padded};
  } catch (const std::exception& error) {
    Report(error);
    return nullptr;
  }
}

void f0r_destruct(f0r_instance_t instance) {
  std::unique_ptr<Instance>(static_cast<Instance*>(instance));
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t value, int index) {
  if (!instance || !value || !KnownParameter(index)) return;
  try {
    Of(instance).filter.SetParameter(index, value);
  } catch (const std::exception& error) {
    Report(error);
  }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t value, int index) {
  if (!instance || !value || !KnownParameter(index)) return;
  Of(instance).filter.GetParameter(index, value);
}

void f0r_update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
  if (!instance || !in || !out) return;
  Instance& state = Of(instance);
  if (!state.paddedRowBytes) {
    state.filter.Update(time, in, out);
    return;
  }
  // Row by row, each at the host's own place.
  const auto* from = reinterpret_cast<const unsigned char*>(in);
  auto* to = reinterpret_cast<unsigned char*>(out);
  for (unsigned y = 0; y < state.height; ++y) {
    std::memmove(to + y * state.paddedRowBytes, from + y * state.paddedRowBytes,
                 size_t{state.width} * 4);
  }
}

}  // extern "C"

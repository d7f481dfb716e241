// The frei0r entry points of fondilux.so: a thin door onto PlateKeyFilter. No exception may cross
// into the host, which is C; what goes wrong is said on standard error, the host's log.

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

PlateKeyFilter& Filter(f0r_instance_t instance) {
  return *static_cast<PlateKeyFilter*>(instance);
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
    return std::make_unique<PlateKeyFilter>(width, height).release();
  } catch (const std::exception& error) {
    Report(error);
    return nullptr;
  }
}

void f0r_destruct(f0r_instance_t instance) {
  std::unique_ptr<PlateKeyFilter>(static_cast<PlateKeyFilter*>(instance));
}

void f0r_set_param_value(f0r_instance_t instance, f0r_param_t value, int index) {
  if (!instance || !value || !KnownParameter(index)) return;
  try {
    Filter(instance).SetParameter(index, value);
  } catch (const std::exception& error) {
    Report(error);
  }
}

void f0r_get_param_value(f0r_instance_t instance, f0r_param_t value, int index) {
  if (!instance || !value || !KnownParameter(index)) return;
  Filter(instance).GetParameter(index, value);
}

void f0r_update(f0r_instance_t instance, double, const uint32_t* in, uint32_t* out) {
  if (!instance || !in || !out) return;
  Filter(instance).Update(in, out);
}

}  // extern "C"

/*
 * Starts from KeySettings::Hard() and overrides two fields, exposure and shadows.
 */
#include "support/BareSettings.h"

KeySettings Bare() {
  KeySettings bare = KeySettings::Hard();
  bare.exposure = false;
  bare.shadows = ShadowMode::Keep;
  return bare;
}

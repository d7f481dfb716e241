/*
 * Opens the path briefly and asks the driver what it can do, throwing a MediaError suited to each
 * failure. A path that opens but answers no query counts as having no capabilities, so it is
 * refused like a camera that only captures.
 */
#include "render/media/VideoDevice.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "render/media/FFmpegError.h"

namespace {

constexpr auto Writing = MediaError::Side::Writing;

// What the device says it does; 0 when it answers no video4linux2 query.
uint32_t Capabilities(int device) {
  v4l2_capability capability{};
  if (ioctl(device, VIDIOC_QUERYCAP, &capability) != 0) return 0;
  // The general field covers the whole physical device, device_caps just the node opened; a
  // capture node could otherwise pass on the strength of a sibling output.
  return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                          : capability.capabilities;
}

}  // namespace

void CheckVideoOutputDevice(const std::string& path) {
  const std::string remedy =
      " Para una cámara virtual, cargue el módulo v4l2loopback (sudo modprobe v4l2loopback) y "
      "use el dispositivo que crea (v4l2-ctl --list-devices los muestra).";
  const int device = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (device < 0) {
    // Saved at once, since building the messages may change errno.
    const int error = errno;
    if (error == ENOENT)
      throw MediaError(Writing, "El dispositivo «" + path + "» no existe." + remedy);
    if (error == EACCES || error == EPERM) {
      throw MediaError(Writing, "No tiene permiso para escribir en «" + path +
                                    "»: su usuario debe estar en el grupo video.");
    }
    throw MediaError(Writing, "No se puede abrir el dispositivo «" + path + "».");
  }
  const uint32_t capabilities = Capabilities(device);
  // Closed before the test, so the throw below leaks no descriptor.
  close(device);
  if (!(capabilities & (V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_VIDEO_OUTPUT_MPLANE))) {
    throw MediaError(Writing, "«" + path + "» no es una salida de vídeo." + remedy);
  }
}

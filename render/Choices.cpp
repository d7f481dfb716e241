/*
 * Words, in Spanish, the plate, backdrop and output choices that RunJob joins with semicolons into
 * one line. Each function returns its piece without a full stop, because the caller adds it, and
 * after the output's piece first appends the file's notes. They work only from the settings and
 * results passed in, and change neither.
 */
#include "render/Choices.h"

#include <cmath>
#include <cstdio>

namespace {

// Rounds to a whole percent, halves away from zero: 0.125 gives 13 %.
std::string Percent(double share) {
  return std::to_string(std::lround(100 * share)) + " %";
}

// 3 s, 2.5 s
std::string Seconds(double seconds) {
  char text[32];
  // %g drops trailing zeros, where std::to_string would give 2.500000.
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// OpenCV keeps blue first, so the channels are read backwards: (0, 128, 255) gives #ff8000. The
// text fills the buffer exactly: seven characters and the closing null.
std::string Hex(const cv::Vec3b& bgr) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", bgr[2], bgr[1], bgr[0]);
  return text;
}

std::string FitWords(Fit fit) {
  switch (fit) {
    case Fit::Cover:
      return "llena el cuadro y recorta lo que sobra";
    case Fit::Contain:
      return "entera, con bandas";
    case Fit::Stretch:
      return "estirada a la forma del cuadro";
  }
  return "";
}

}  // namespace

std::string PlateChoice(const Settings& settings, const JobPlate& plate) {
  const std::string frames = std::to_string(plate.frames) + " fotogramas";
  std::string from;
  switch (settings.plateSource) {
    case PlateSource::File:
      // A plate file is told by its name alone; the frame count and empty share go with plates
      // made from frames.
      return "Placa: «" + settings.plateFile + "»";
    case PlateSource::RunningMean:
      from =
          "la media de " + frames + " (--plate-frames " +
          (settings.plateTimes
               ? Seconds(settings.plateTimes->first) + "-" + Seconds(settings.plateTimes->second)
               : std::to_string(settings.plateFirst) + "-" + std::to_string(settings.plateLast)) +
          ")";
      break;
    case PlateSource::Scene:
      from = settings.camera ? "la mediana de " + frames + " de los primeros " +
                                   Seconds(settings.plateSeconds) + " de la cámara"
                             : "la escena quieta en " + frames + " repartidos por el vídeo";
      break;
  }
  // The share is turned round to say how much was seen empty: 0.03 unseen reads as 97 %, and 0.004
  // rounds to 100 %.
  return "Placa: " + from + ", vacía en el " + Percent(1 - plate.unseenShare) + " del cuadro";
}

std::string BackdropChoice(const Settings& settings, bool defaultPictureRead) {
  // Matte is asked first, as in MakeBackdrop, so that the line agrees with what is written even
  // when a backdrop is set too.
  if (settings.matte) return "sin fondo: se escribe la clave (--matte)";
  switch (settings.backdrop) {
    case BackdropKind::Default:
      return defaultPictureRead
                 ? "fondo: «naranjos.jpg» de esta carpeta, " + FitWords(settings.fit) +
                       " (no se dio --background)"
                 : "fondo: rojo liso, el de omisión (no se dio --background, --colour ni "
                   "--transparent, y no hay «naranjos.jpg» en esta carpeta)";
    case BackdropKind::Picture:
      return "fondo: «" + settings.backdropFile + "», " + FitWords(settings.fit);
    case BackdropKind::Video:
      return "fondo: el vídeo «" + settings.backdropFile + "», " + FitWords(settings.fit);
    case BackdropKind::Colour:
      return "fondo: el color " + Hex(settings.colour);
    case BackdropKind::Transparent:
      return "sin fondo: transparencia en el canal alfa (--transparent)";
  }
  return "";
}

std::string OutputChoice(const Settings& settings, const std::string& output,
                         const VideoEncoding& encoding) {
  std::string text =
      "salida: " +
      (output == StandardOutput ? std::string("la salida estándar") : "«" + output + "»") + " en " +
      // FFmpeg's name for frames that go out as they are means nothing to a user.
      (encoding.encoder == "wrapped_avframe" ? std::string("YUV4MPEG2") : encoding.encoder);
  if (!encoding.pixelFormat.empty()) text += " " + encoding.pixelFormat;
  // Tests whether a quality was given, not its value, so a quality of 0 is still shown.
  if (settings.quality) text += ", calidad " + std::to_string(*settings.quality);
  if (!settings.audio) text += ", sin sonido";
  return text;
}

/*
 * Checks, word for word, the Spanish lines that report what a job settled on for its backdrop, its
 * plate and its output. One table drives one test: a case changes a default Settings through its
 * set function, hands it to the Choices function that describe wraps, and compares the returned
 * sentence with the expected one. What the settings cannot hold, such as the plate's frame count
 * or the encoder's name, is made up here and passed as an argument.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "render/Choices.h"

namespace {

// A share of 0.126 unseen comes back in the sentence as 87 % empty, from 1 - 0.126 = 0.874.
JobPlate Plate(int64_t frames, double unseenShare) {
  JobPlate plate;
  plate.frames = frames;
  plate.unseenShare = unseenShare;
  return plate;
}

TEST(Choices, SayWhatTheJobChoseWhereTheUserLeftItOpen) {
  const struct {
    std::string name;
    std::function<void(Settings&)> set;
    // The wrapping lambda hides that the three functions take different further arguments, so one
    // loop can run them.
    std::function<std::string(const Settings&)> describe;
    std::string expected;
  } cases[] = {
      {"the default red says why it is red", [](Settings&) {},
       [](const Settings& s) { return BackdropChoice(s, false); },
       "fondo: rojo liso, el de omisión (no se dio --background, --colour ni --transparent, y no "
       "hay «naranjos.jpg» en esta carpeta)"},
      {"the default picture is named, with its fit", [](Settings&) {},
       [](const Settings& s) { return BackdropChoice(s, true); },
       "fondo: «naranjos.jpg» de esta carpeta, llena el cuadro y recorta lo que sobra (no se dio "
       "--background)"},
      {"a colour is written as red, green, blue",
       [](Settings& s) {
         s.backdrop = BackdropKind::Colour;
         // Stored blue first, so {0x10, 0x80, 0xff} must read back reversed, as #ff8010.
         s.colour = {0x10, 0x80, 0xff};
       },
       [](const Settings& s) { return BackdropChoice(s, false); }, "fondo: el color #ff8010"},
      {"a matte has no backdrop whatever was asked",
       [](Settings& s) {
         s.matte = true;
         // A picture is asked for and the default one is present too, so the matte has to win over
         // both.
         s.backdrop = BackdropKind::Picture;
       },
       [](const Settings& s) { return BackdropChoice(s, true); },
       "sin fondo: se escribe la clave (--matte)"},
      {"the automatic plate says how much of the scene it saw empty", [](Settings&) {},
       [](const Settings& s) { return PlateChoice(s, Plate(41, 0.126)); },
       "Placa: la escena quieta en 41 fotogramas repartidos por el vídeo, vacía en el 87 % del "
       "cuadro"},
      {"a frame range is named as given",
       [](Settings& s) {
         s.plateSource = PlateSource::RunningMean;
         // plateFirst keeps its default, which the expected «0-49» shows as 0.
         s.plateLast = 49;
       },
       [](const Settings& s) { return PlateChoice(s, Plate(50, 0)); },
       "Placa: la media de 50 fotogramas (--plate-frames 0-49), vacía en el 100 % del cuadro"},
      {"a time range is named in seconds",
       [](Settings& s) {
         s.plateSource = PlateSource::RunningMean;
         // With times set, the sentence gives them in place of frame numbers.
         s.plateTimes = {{0, 2.5}};
       },
       [](const Settings& s) { return PlateChoice(s, Plate(63, 0)); },
       "Placa: la media de 63 fotogramas (--plate-frames 0 s-2.5 s), vacía en el 100 % del "
       "cuadro"},
      {"a plate file is only named",
       [](Settings& s) {
         s.plateSource = PlateSource::File;
         s.plateFile = "vacía.png";
       },
       [](const Settings& s) { return PlateChoice(s, Plate(0, 0)); }, "Placa: «vacía.png»"},
      {"the output names its encoder, pixel format and what was left out",
       [](Settings& s) {
         s.quality = 20;
         s.audio = false;
       },
       [](const Settings& s) {
         return OutputChoice(s, "out.mp4", {"libx264", "yuv420p", {}});
       },
       "salida: «out.mp4» en libx264 yuv420p, calidad 20, sin sonido"},
      {"a stream names its format, not FFmpeg's inner encoder", [](Settings&) {},
       [](const Settings& s) {
         return OutputChoice(s, StandardOutput, {"wrapped_avframe", "yuv420p", {}});
       },
       "salida: la salida estándar en YUV4MPEG2 yuv420p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so no change leaks into the next.
    Settings settings;
    c.set(settings);
    EXPECT_EQ(c.describe(settings), c.expected);
  }
}

}  // namespace

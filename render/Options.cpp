#include "render/Options.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <utility>

#include <CLI/CLI.hpp>

#include "render/ExitCode.h"
#include "render/media/ColourNames.h"
#include "render/media/Formats.h"

namespace {

constexpr const char* ProgramName = "fondilux-render";
// The project's version in CMake; no compile definition carries it here.
constexpr const char* Version = "1.0";
constexpr int MaxThreshold = 255;

std::string Quoted(const std::string& value) {
  return "«" + value + "»";
}

// Only plain decimal digits: no sign, spaces or exponent, and small enough for an int.
std::optional<int> NonNegativeInteger(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return std::stoi(text);
}

// "-o/--output" as the user may have typed it.
std::string Shown(const CLI::Option& option) {
  std::string names = option.get_name(false, true);
  std::replace(names.begin(), names.end(), ',', '/');
  return names;
}

// CLI11 names the option in its English message; the longest name found there is the one meant
// (--plate-frames, not --plate).
const CLI::Option* OptionNamedIn(const CLI::App& app, const std::string& message) {
  const CLI::Option* found = nullptr;
  std::size_t foundLength = 0;
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    if (name.size() > foundLength && message.find(name) != std::string::npos) {
      found = option;
      foundLength = name.size();
    }
  }
  return found;
}

std::string InSpanish(const CLI::App& app, const CLI::ParseError& error) {
  const std::string message = error.what();
  const CLI::Option* option = OptionNamedIn(app, message);
  const std::string name = option ? " " + Shown(*option) : "";
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    return "Falta el valor de la opción" + name + ".";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    // CLI11 words it "Could not convert: NAME = VALUE".
    const std::size_t equals = message.rfind(" = ");
    const std::string value =
        equals == std::string::npos ? "" : ": " + Quoted(message.substr(equals + 3));
    return "La opción" + name + " no admite ese valor" + value + ".";
  }
  return "La línea de órdenes no es válida" + (option ? " en la opción" + name : "") + ".";
}

constexpr std::size_t HelpWidth = 80;
constexpr std::size_t OptionColumn = 30;

// Breaks text into lines of at most width characters (not bytes: the text is UTF-8).
std::string Wrapped(const std::string& text, std::size_t width) {
  std::string out, line;
  std::size_t lineLength = 0;
  std::istringstream words(text);
  std::string word;
  while (words >> word) {
    const std::size_t length =
        std::count_if(word.begin(), word.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; });
    if (lineLength > 0 && lineLength + 1 + length > width) {
      out += line + "\n";
      line.clear();
      lineLength = 0;
    }
    line += (lineLength > 0 ? " " : "") + word;
    lineLength += (lineLength > 0 ? 1 : 0) + length;
  }
  return out + line;
}

// CLI11 lays out the option rows; the rest of the help is ours, so that all of it is Spanish.
class SpanishHelp : public CLI::Formatter {
 public:
  SpanishHelp() { column_width(OptionColumn); }

  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    return std::string("Uso: ") + ProgramName +
           " ENTRADA... (-o SALIDA | --output-dir CARPETA) [opciones]\n\n" +
           Wrapped(app->get_description(), HelpWidth) + "\n\n" + make_groups(app, mode) + "\n" +
           app->get_footer() + "\n";
  }
  std::string make_group(std::string group, bool positional,
                         std::vector<const CLI::Option*> options) const override {
    std::string rows = group + ":\n";
    for (const CLI::Option* option : options) rows += make_option(option, positional);
    return rows;
  }
  std::string make_option_desc(const CLI::Option* option) const override {
    return Wrapped(option->get_description(), HelpWidth - OptionColumn);
  }
};

std::string Footer() {
  return std::string(R"(Ejemplos:
  Poner una foto de fondo:
    fondilux-render clip.mp4 -o keyed.mp4 --background beach.jpg
  Dejar el fondo transparente (.webm o .mov):
    fondilux-render clip.mp4 -o keyed.webm --transparent
    fondilux-render clip.mp4 -o keyed.mov --transparent
  Escribir solo la clave (blanco lo que se queda, negro lo que se quita):
    fondilux-render clip.mp4 -o matte.mp4 --matte
  Una carpeta de vídeos, cada uno con su nombre y en .mkv:
    fondilux-render clips/*.mp4 --output-dir recortados
  Varios vídeos a la vez con GNU parallel:
    parallel fondilux-render {} -o {.}-keyed.mkv ::: *.mp4

Estado de salida:
  )") + std::to_string(ExitDone) +
         "    todo hecho\n  " + std::to_string(ExitInputFailed) +
         "    no se pudo procesar alguna entrada\n  " + std::to_string(ExitBadUsage) +
         "    uso incorrecto; no se hizo nada\n  " + std::to_string(ExitOutputFailed) +
         "    no se pudo escribir alguna salida, o habría reemplazado un archivo\n  " +
         std::to_string(ExitInternalFault) +
         "   fallo del propio programa, no de los archivos (avise a quien lo mantiene)\n  " +
         std::to_string(ExitInterrupted) + "  interrumpido con Ctrl-C (" +
         std::to_string(128 + SIGTERM) + " con SIGTERM); lo que quedó a medias se borra";
}

// The values as typed; checked and converted after CLI11 has split the line.
struct Raw {
  std::vector<std::string> inputs;
  std::string output, outputDirectory, format, plate = "auto", plateFrames, savePlate;
  std::string background, backgroundVideo, colour, fit, threshold, codec, quality, threads;
  std::string camera, size, fps, plateSeconds;
  bool realtime = false, plateOnly = false;
  std::string softness, despeckle, refine, shadows;
  bool noiseAware = false, noNoiseAware = false, noExposure = false, adapt = false, hard = false;
  bool transparent = false, matte = false, noAudio = false, overwrite = false, quiet = false;
  bool version = false;
  std::string progress;
};

void Declare(CLI::App& app, Raw& raw) {
  app.formatter(std::make_shared<SpanishHelp>());
  // Unknown options are reported in Spanish after parsing, from remaining().
  app.allow_extras();
  // As with most programs, a repeated option's last value counts.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.add_option("inputs", raw.inputs)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

  app.add_option("-o,--output", raw.output,
                 "El vídeo que se escribe; su extensión elige el formato (" + KnownFormats() +
                     "); «-» lo manda en YUV4MPEG2 a la salida estándar, y /dev/videoN a una "
                     "cámara virtual (v4l2loopback).")
      ->option_text("SALIDA")
      ->group("Salida");
  app.add_option("--output-dir", raw.outputDirectory,
                 "Escribe cada entrada en esta carpeta, con su nombre y la extensión de --format.")
      ->option_text("CARPETA")
      ->group("Salida");
  app.add_option("--format", raw.format,
                 "Extensión de las salidas con --output-dir; por omisión, mkv.")
      ->option_text("EXT")
      ->group("Salida");
  app.add_flag("--overwrite", raw.overwrite, "Reemplaza las salidas que ya existan.")
      ->group("Salida");

  app.add_option("--camera", raw.camera,
                 "Una cámara en lugar de vídeos: la N (/dev/videoN), por omisión la 0. Su placa se "
                 "toma en los primeros segundos, con la escena vacía.")
      ->expected(0, 1)
      ->option_text("[N]")
      ->group("Directo");
  app.add_option("--size", raw.size, "El tamaño que se pide a la cámara, como «1280x720».")
      ->option_text("AxB")
      ->group("Directo");
  app.add_option("--fps", raw.fps, "Los fotogramas por segundo que se piden a la cámara.")
      ->option_text("F")
      ->group("Directo");
  app.add_option("--plate-seconds", raw.plateSeconds,
                 "Segundos del principio de la cámara que forman la placa; por omisión, 3.")
      ->option_text("S")
      ->group("Directo");
  app.add_flag("--realtime", raw.realtime,
               "Lee los vídeos a su ritmo, como los daría una cámara: si la salida no da abasto, "
               "se descartan fotogramas en vez de acumular retraso.")
      ->group("Directo");

  app.add_option("--plate", raw.plate,
                 "La escena vacía: auto, por omisión, la saca de fotogramas de todo el vídeo; o "
                 "bien una foto o un vídeo de la escena sin nadie.")
      ->option_text("auto|ARCHIVO")
      ->group("Placa");
  app.add_option("--plate-frames", raw.plateFrames,
                 "La media de los fotogramas A a B de la entrada, contados desde 0.")
      ->option_text("A-B")
      ->group("Placa");
  app.add_flag("--plate-only", raw.plateOnly,
               "Solo hace la placa y la guarda con --save-plate, sin escribir vídeo: para verla "
               "antes de recortar.")
      ->group("Placa");
  app.add_option("--save-plate", raw.savePlate,
                 "Guarda la placa como imagen, y a su lado el ruido medido en ella (de "
                 "placa.png, placa-noise.png), cuando el vídeo se termina bien.")
      ->option_text("ARCHIVO")
      ->group("Placa");

  app.add_option("--background", raw.background, "Una foto de fondo.")
      ->option_text("FOTO")
      ->group("Fondo");
  app.add_option("--background-video", raw.backgroundVideo, "Un vídeo de fondo.")
      ->option_text("ARCHIVO")
      ->group("Fondo");
  app.add_option("--colour,--color", raw.colour,
                 "Un color de fondo: #rrggbb o un nombre en inglés (red, white...).")
      ->option_text("COLOR")
      ->group("Fondo");
  app.add_flag("--transparent", raw.transparent, "Sin fondo: la clave va como transparencia.")
      ->group("Fondo");
  app.add_option("--fit", raw.fit,
                 "Cómo llena el fondo un cuadro de otra forma: cover, por omisión, lo llena sin "
                 "deformarlo y recorta lo que sobra; contain lo muestra entero entre bandas "
                 "negras; stretch lo estira a la forma del cuadro.")
      ->option_text("MODO")
      ->group("Fondo");

  app.add_option("--threshold", raw.threshold,
                 "Diferencia con la placa, de 0 a 255, hasta la que un píxel es fondo; por "
                 "omisión, " +
                     std::to_string(CleanThreshold) + ", y " + std::to_string(HardThreshold) +
                     " con --hard.")
      ->option_text("T")
      ->group("Clave");
  app.add_option("--softness", raw.softness,
                 "Bordes suaves: la clave pasa de fondo a figura entre T − S y T + S; por "
                 "omisión, 0.")
      ->option_text("S")
      ->group("Clave");
  app.add_flag("--noise-aware", raw.noiseAware,
               "Umbral por píxel según el ruido medido en la placa, nunca por debajo de T: hojas, "
               "pantallas y rincones oscuros dejan de motear. Activado por omisión.")
      ->group("Clave");
  app.add_flag("--no-noise-aware", raw.noNoiseAware, "El mismo umbral T en todos los píxeles.")
      ->group("Clave");
  app.add_option("--despeckle", raw.despeckle,
                 "Quita islas y rellena huecos de menos de N píxeles; por omisión, " +
                     std::to_string(KeySettings().despeckle) + "; 0 no lo hace.")
      ->option_text("N")
      ->group("Clave");
  app.add_option(
         "--refine", raw.refine,
         "Ajusta los bordes de la clave a los del fotograma (filtro guiado de radio R); por "
         "omisión, " +
             std::to_string(KeySettings().refine) + "; 0 no lo hace.")
      ->option_text("R")
      ->group("Clave");
  app.add_option(
         "--shadows", raw.shadows,
         "Las sombras sobre la escena: remove, por omisión, las quita con el fondo; keep "
         "las deja como parte de la figura; transfer las pasa al fondo nuevo, oscureciéndolo "
         "igual.")
      ->option_text("remove|keep|transfer")
      ->group("Clave");
  app.add_flag("--no-exposure", raw.noExposure,
               "No sigue la exposición ni el balance de blancos de la cámara: la placa se compara "
               "tal cual.")
      ->group("Clave");
  app.add_flag("--adapt", raw.adapt,
               "La placa sigue despacio los cambios de luz allí donde la clave ve la escena, nunca "
               "donde está la figura. Siempre activado con --camera.")
      ->group("Clave");
  app.add_flag("--hard", raw.hard,
               "Solo el umbral, sin limpieza: cada píxel es fondo o figura según lo que se "
               "aparte de la placa, con bordes duros y el umbral 30 por omisión; la misma clave "
               "que el programa de ventanas fondilux.")
      ->group("Clave");
  app.add_flag("--matte", raw.matte, "Escribe la clave: blanco lo que se queda, negro lo demás.")
      ->group("Clave");

  app.add_option("--codec", raw.codec,
                 "Un codificador de FFmpeg en lugar del que elige el formato.")
      ->option_text("NOMBRE")
      ->group("Codificación");
  app.add_option("--quality", raw.quality,
                 "Calidad en la escala del codificador (CRF o cuantizador): menos es mejor.")
      ->option_text("N")
      ->group("Codificación");
  app.add_flag("--no-audio", raw.noAudio, "No copia el sonido.")->group("Codificación");

  app.add_option("--threads", raw.threads,
                 "Hilos de trabajo: 1 lo hace todo en uno (útil con GNU parallel); por omisión, "
                 "0, los que convengan a esta máquina.")
      ->option_text("N")
      ->group("Otras");
  app.add_flag("-q,--quiet", raw.quiet, "Sin progreso: solo los errores.")->group("Otras");
  app.add_option("--progress", raw.progress,
                 "Escribe el progreso para otros programas en ARCHIVO («-»: la salida estándar), "
                 "en líneas clave=valor como -progress de ffmpeg, con progress=end al terminar.")
      ->option_text("ARCHIVO")
      ->group("Otras");
  app.add_flag("--version", raw.version, "Muestra la versión y termina.")->group("Otras");
  // Set last so that it is listed last.
  app.set_help_flag("-h,--help", "Muestra esta ayuda y termina.")->group("Otras");
}

// A value left out makes CLI11 take the next option as the value ("--threshold --quiet").
void RequireValues(const CLI::App& app) {
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_positional() || option->get_type_size() == 0) continue;
    if (option->get_expected_min() == 0) continue;  // --camera: its number may be left out
    for (const std::string& value : option->results()) {
      const std::string name = value.substr(0, value.find('='));
      if (value.empty() || (name.size() > 1 && name[0] == '-' && app.get_option_no_throw(name))) {
        throw UsageError("Falta el valor de la opción " + Shown(*option) + ".");
      }
    }
  }
}

void CheckLive(const CLI::App& app, const Raw& raw, Settings& settings) {
  settings.realtime = raw.realtime;
  const bool camera = app.count("--camera") > 0;
  if (!camera) {
    for (const char* option : {"--size", "--fps", "--plate-seconds"}) {
      if (app.count(option) > 0) throw UsageError(std::string(option) + " es para --camera.");
    }
    return;
  }
  if (!raw.inputs.empty()) {
    throw UsageError("Con --camera no se indican vídeos de entrada: " + Quoted(raw.inputs[0]) +
                     ".");
  }
  const std::optional<int> index = raw.camera.empty() ? 0 : NonNegativeInteger(raw.camera);
  if (!index)
    throw UsageError("--camera espera el número de la cámara: " + Quoted(raw.camera) + ".");
  settings.camera = *index;
  static const std::regex size(R"(\d{1,5}x\d{1,5})");
  if (app.count("--size") > 0 && !std::regex_match(raw.size, size)) {
    throw UsageError("--size espera un tamaño como «1280x720»: " + Quoted(raw.size) + ".");
  }
  settings.cameraSize = raw.size;
  if (app.count("--fps") > 0) {
    const std::optional<int> fps = NonNegativeInteger(raw.fps);
    if (!fps || *fps == 0) {
      throw UsageError(
          "--fps espera un número entero de fotogramas por segundo: " + Quoted(raw.fps) + ".");
    }
    settings.cameraRate = raw.fps;
  }
  if (app.count("--plate-seconds") > 0) {
    const std::optional<int> seconds = NonNegativeInteger(raw.plateSeconds);
    if (!seconds || *seconds == 0) {
      throw UsageError(
          "--plate-seconds espera un número entero de segundos: " + Quoted(raw.plateSeconds) + ".");
    }
    settings.plateSeconds = *seconds;
  }
  if (app.count("--plate-frames") > 0) {
    throw UsageError(
        "Con --camera la placa sale de --plate-seconds o de --plate ARCHIVO, no de "
        "--plate-frames.");
  }
  if (app.count("--output-dir") > 0) {
    throw UsageError("Con --camera la salida es una: use -o SALIDA (o «-o -»).");
  }
}

void CheckOutputs(const CLI::App& app, const Raw& raw, Settings& settings) {
  if (raw.inputs.empty() && !settings.camera) {
    throw UsageError("Falta la entrada: indique al menos un vídeo, o --camera.");
  }
  const bool toFile = app.count("--output") > 0;
  const bool toFolder = app.count("--output-dir") > 0;
  if (raw.plateOnly) {
    if (raw.savePlate.empty()) {
      throw UsageError("--plate-only necesita --save-plate ARCHIVO, donde guardar la placa.");
    }
    if (toFile || toFolder) throw UsageError("--plate-only no escribe vídeo: sobra la salida.");
    if (raw.inputs.size() > 1) {
      throw UsageError("--plate-only hace la placa de un solo vídeo, y hay " +
                       std::to_string(raw.inputs.size()) + ".");
    }
    settings.plateOnly = true;
    return;
  }
  if (toFile && toFolder) {
    throw UsageError("Use -o o --output-dir, no los dos: " + Quoted(raw.output) + " y " +
                     Quoted(raw.outputDirectory) + ".");
  }
  if (!toFile && !toFolder) {
    throw UsageError("Falta la salida: use -o SALIDA, o --output-dir CARPETA.");
  }
  if (toFile && raw.output != StandardOutput &&
      (raw.output.back() == '/' || std::filesystem::is_directory(raw.output))) {
    throw UsageError(Quoted(raw.output) +
                     " es una carpeta: para escribir en ella, use --output-dir " +
                     Quoted(raw.output) +
                     " (cada entrada con su nombre), o -o con un nombre de "
                     "archivo.");
  }
  if (toFile && raw.output == StandardOutput && app.count("--codec") > 0) {
    throw UsageError("«-o -» escribe fotogramas sin comprimir (YUV4MPEG2): no lleva --codec.");
  }
  if (toFile && raw.inputs.size() > 1) {
    throw UsageError("Con " + std::to_string(raw.inputs.size()) +
                     " entradas, use --output-dir CARPETA en lugar de -o «" + raw.output + "».");
  }
  if (toFile && app.count("--format") > 0) {
    throw UsageError("--format es para --output-dir; con -o el formato sale de la extensión de " +
                     Quoted(raw.output) + ".");
  }
  settings.output = raw.output;
  settings.outputDirectory = raw.outputDirectory;
  if (app.count("--format") > 0) {
    settings.format = raw.format[0] == '.' ? raw.format.substr(1) : raw.format;
    if (settings.format.empty() || settings.format.find('/') != std::string::npos) {
      throw UsageError("--format espera una extensión como «mkv»: " + Quoted(raw.format) + ".");
    }
  }
}

// Decided from the name alone: the files are the jobs' business.
void CheckFormat(const Settings& settings) {
  const bool toFile = !settings.output.empty();
  const std::string path = toFile ? settings.output : "salida." + settings.format;
  const std::string shown =
      toFile ? Quoted(settings.output) : "--format " + Quoted(settings.format);
  const bool alpha = settings.backdrop == BackdropKind::Transparent;
  if (!settings.codec.empty()) {
    if (Extension(path).empty() && !IsDevice(path)) {
      throw UsageError(shown + " no tiene extensión, y hace falta para saber el formato.");
    }
    if (!IsVideoEncoder(settings.codec)) {
      throw UsageError("No hay un codificador de vídeo " + Quoted(settings.codec) +
                       " en este FFmpeg: «ffmpeg -encoders» los lista.");
    }
  } else if (!DefaultEncoding(path, false)) {
    throw UsageError("No se sabe qué codificador usar para " + shown +
                     ": use una de estas extensiones: " + KnownFormats() +
                     ", o indique el codificador con --codec.");
  } else if (alpha && !DefaultEncoding(path, true)) {
    throw UsageError("El formato de " + shown + " no lleva transparencia: use " + AlphaFormats() +
                     ".");
  }
  const std::string encoder =
      settings.codec.empty() ? DefaultEncoding(path, alpha)->encoder : settings.codec;
  const std::optional<QualityScale> scale = QualityOf(encoder);
  if (settings.quality && scale &&
      (*settings.quality < scale->best || *settings.quality > scale->worst)) {
    throw UsageError("--quality para " + encoder + " va de " + std::to_string(scale->best) +
                     " (la mejor) a " + std::to_string(scale->worst) + ": «" +
                     std::to_string(*settings.quality) + "».");
  }
}

void CheckPlate(const CLI::App& app, const Raw& raw, Settings& settings) {
  const bool frames = app.count("--plate-frames") > 0;
  if (frames && app.count("--plate") > 0) {
    throw UsageError("--plate y --plate-frames se excluyen: elija uno («" + raw.plate + "», «" +
                     raw.plateFrames + "»).");
  }
  if (frames) {
    static const std::regex range(R"((\d+)-(\d+))");
    std::smatch parts;
    std::optional<int> first, last;
    if (std::regex_match(raw.plateFrames, parts, range)) {
      first = NonNegativeInteger(parts[1]);
      last = NonNegativeInteger(parts[2]);
    }
    if (!first || !last) {
      throw UsageError(
          "--plate-frames espera el primer y el último fotograma, contados desde 0, "
          "como «0-49»: " +
          Quoted(raw.plateFrames) + ".");
    }
    if (*first > *last) {
      throw UsageError("En --plate-frames el primer fotograma no puede ir después del último: " +
                       Quoted(raw.plateFrames) + ".");
    }
    settings.plateSource = PlateSource::RunningMean;
    settings.plateFirst = *first;
    settings.plateLast = *last;
  } else if (raw.plate != "auto") {
    settings.plateSource = PlateSource::File;
    settings.plateFile = raw.plate;
  }
  settings.savePlate = raw.savePlate;
}

void CheckBackdrop(const CLI::App& app, const Raw& raw, Settings& settings) {
  const std::pair<const char*, bool> backdrops[] = {
      {"--background", app.count("--background") > 0},
      {"--background-video", app.count("--background-video") > 0},
      {"--colour", app.count("--colour") > 0},
      {"--transparent", raw.transparent},
  };
  std::vector<std::string> given;
  for (const auto& [name, isGiven] : backdrops) {
    if (isGiven) given.push_back(name);
  }
  if (given.size() > 1) {
    std::string listed = given[0];
    for (std::size_t i = 1; i < given.size(); ++i) {
      listed += (i + 1 < given.size() ? ", " : " y ") + given[i];
    }
    throw UsageError("Elija un solo fondo: " + listed + " se excluyen.");
  }
  if (raw.matte && !given.empty()) {
    throw UsageError("--matte escribe la clave, sin fondo: no se combina con " + given[0] + ".");
  }
  if (given.empty()) return;
  if (given[0] == "--background") {
    settings.backdrop = BackdropKind::Picture;
    settings.backdropFile = raw.background;
  } else if (given[0] == "--background-video") {
    settings.backdrop = BackdropKind::Video;
    settings.backdropFile = raw.backgroundVideo;
  } else if (given[0] == "--colour") {
    const std::optional<cv::Vec3b> colour = ParseColour(raw.colour);
    if (!colour) {
      throw UsageError(
          "--colour espera #rrggbb o el nombre de un color en inglés (red, white...): " +
          Quoted(raw.colour) + ".");
    }
    settings.backdrop = BackdropKind::Colour;
    settings.colour = *colour;
  } else {
    settings.backdrop = BackdropKind::Transparent;
  }
}

void CheckFit(const CLI::App& app, const Raw& raw, Settings& settings) {
  if (app.count("--fit") == 0) return;
  const std::pair<const char*, Fit> fits[] = {
      {"cover", Fit::Cover}, {"contain", Fit::Contain}, {"stretch", Fit::Stretch}};
  for (const auto& [name, fit] : fits) {
    if (raw.fit == name) {
      settings.fit = fit;
      return;
    }
  }
  throw UsageError("--fit espera cover, contain o stretch: " + Quoted(raw.fit) + ".");
}

void CheckKey(const CLI::App& app, const Raw& raw, Settings& settings) {
  if (raw.hard) {
    for (const char* option : {"--softness", "--noise-aware", "--despeckle", "--refine",
                               "--shadows", "--no-exposure", "--adapt"}) {
      if (app.count(option) > 0) {
        throw UsageError(std::string("--hard es solo el umbral: no se combina con ") + option +
                         ".");
      }
    }
    settings.key = KeySettings::Hard();
    if (app.count("--threshold") == 0) settings.threshold = HardThreshold;
    return;
  }
  if (raw.noiseAware && raw.noNoiseAware) {
    throw UsageError("--noise-aware y --no-noise-aware se excluyen.");
  }
  if (raw.noNoiseAware) settings.key.noiseAware = false;
  if (raw.noExposure) settings.key.exposure = false;
  // A live session goes on for as long as the light keeps changing.
  settings.key.adapt = raw.adapt || settings.camera.has_value();
  if (app.count("--shadows") > 0) {
    const std::pair<const char*, ShadowMode> modes[] = {{"remove", ShadowMode::Remove},
                                                        {"keep", ShadowMode::Keep},
                                                        {"transfer", ShadowMode::Transfer}};
    const auto mode = std::find_if(std::begin(modes), std::end(modes),
                                   [&](const auto& m) { return raw.shadows == m.first; });
    if (mode == std::end(modes)) {
      throw UsageError("--shadows espera remove, keep o transfer: " + Quoted(raw.shadows) + ".");
    }
    settings.key.shadows = mode->second;
  }
  const auto read = [&](const char* option, const std::string& text, int most, int& value) {
    if (app.count(option) == 0) return;
    const std::optional<int> number = NonNegativeInteger(text);
    if (!number || *number > most) {
      throw UsageError(std::string(option) + " espera un número entero de 0 a " +
                       std::to_string(most) + ": " + Quoted(text) + ".");
    }
    value = *number;
  };
  read("--softness", raw.softness, MaxThreshold, settings.key.softness);
  read("--despeckle", raw.despeckle, 100000000, settings.key.despeckle);
  read("--refine", raw.refine, 64, settings.key.refine);
}

void CheckEncoding(const CLI::App& app, const Raw& raw, Settings& settings) {
  if (app.count("--threshold") > 0) {
    const std::optional<int> threshold = NonNegativeInteger(raw.threshold);
    if (!threshold || *threshold > MaxThreshold) {
      throw UsageError("El umbral debe ser un número entero de 0 a 255: " + Quoted(raw.threshold) +
                       ".");
    }
    settings.threshold = *threshold;
  }
  if (app.count("--quality") > 0) {
    settings.quality = NonNegativeInteger(raw.quality);
    if (!settings.quality) {
      throw UsageError("La calidad debe ser un número entero desde 0: " + Quoted(raw.quality) +
                       ".");
    }
  }
  if (app.count("--threads") > 0) {
    const std::optional<int> threads = NonNegativeInteger(raw.threads);
    if (!threads) {
      throw UsageError(
          "El número de hilos debe ser un número entero desde 0: " + Quoted(raw.threads) + ".");
    }
    settings.threads = *threads;
  }
  settings.codec = raw.codec;
  settings.matte = raw.matte;
  settings.audio = !raw.noAudio;
  settings.overwrite = raw.overwrite;
  settings.quiet = raw.quiet;
  if (raw.progress == StandardOutput && settings.output == StandardOutput) {
    throw UsageError("--progress - y -o - no pueden compartir la salida estándar.");
  }
  settings.progress = raw.progress;
}

}  // namespace

Invocation ParseOptions(const std::vector<std::string>& args) {
  CLI::App app(
      "Recorta a cada persona u objeto de sus vídeos comparando cada fotograma con la "
      "escena vacía (la placa), y escribe vídeos nuevos: sobre otro fondo, con "
      "transparencia, o solo la clave.",
      ProgramName);
  Raw raw;
  Declare(app, raw);
  app.footer(Footer());

  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    return {Settings{}, app.help()};
  } catch (const CLI::ParseError& error) {
    throw UsageError(InSpanish(app, error));
  }
  if (raw.version) return {Settings{}, std::string(ProgramName) + " " + Version + "\n"};

  std::vector<std::string> unknown = app.remaining();
  // After "--" everything is an input; CLI11 still hands the marker back.
  const auto marker = std::find(unknown.begin(), unknown.end(), "--");
  if (marker != unknown.end()) unknown.erase(marker);
  if (!unknown.empty()) {
    throw UsageError("Opción desconocida: " + Quoted(unknown.front()) + ".");
  }
  RequireValues(app);

  Invocation invocation;
  Settings& settings = invocation.settings;
  settings.inputs = raw.inputs;
  CheckLive(app, raw, settings);
  CheckOutputs(app, raw, settings);
  CheckPlate(app, raw, settings);
  CheckBackdrop(app, raw, settings);
  CheckFit(app, raw, settings);
  CheckKey(app, raw, settings);
  CheckEncoding(app, raw, settings);
  CheckFormat(settings);
  return invocation;
}

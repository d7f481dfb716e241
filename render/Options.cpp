/*
 * Turns the argument list into checked settings, or into a text to print instead of working. Each
 * option is declared with a callback that converts its text and writes straight into one Reading,
 * so that object and the CLI11 app must stay in place until parsing ends. Once parsing is over,
 * ParseOptions deals in turn with help, version, unknown options, the first refused value and the
 * rules between options. The Check functions come last because they compare fields that different
 * options set, and some also fill in derived values that later ones read. Faults in the command
 * line leave as UsageError with a Spanish message.
 */
#include "render/Options.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <utility>

#include <CLI/CLI.hpp>

#include "render/OptionsRules.h"
#include "render/OptionsText.h"
#include "render/media/ColourNames.h"
#include "render/media/Formats.h"
#include "render/media/Times.h"

namespace {

constexpr const char* ProgramName = "fondilux-render";
// The project's version in CMake; no compile definition carries it here.
constexpr const char* Version = FONDILUX_VERSION;
// Bounds both --threshold and --softness, whose messages spell out 255 by hand: a change here has
// to be made there too.
constexpr int MaxThreshold = 255;

// Only plain decimal digits: no sign, spaces or exponent, and small enough for an int.
std::optional<int> NonNegativeInteger(const std::string& text) {
  // Nine digits reach 999999999 at most, which fits a 32-bit int, so std::stoi below cannot
  // overflow; ten could pass 2147483647. Leading zeros count towards the nine, so "0000000001" is
  // refused. Taking each character as unsigned char matters because std::isdigit is undefined for
  // negative values, which bytes of accented text can be.
  if (text.empty() || text.size() > 9 ||
      !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
    return std::nullopt;
  }
  return std::stoi(text);
}

// The command line as it is read: the settings each option sets, what is not a setting, and the
// first value refused. A refused value is reported after help and version have had their turn,
// as CLI11 runs the options' callbacks before it looks at those.
struct Reading {
  Settings settings;
  // Kept out of settings because it replaces the whole key at once, which CheckKey can do only
  // after every option has been read.
  bool hard = false;
  bool version = false;
  // Counted from --start, whose value may not be known yet when this one is read; CheckSpan turns
  // the two into settings.end.
  std::optional<double> duration;
  // The finished message of the first refusal, in the order the callbacks run. Once it is set, the
  // remaining callbacks of Valued do nothing.
  std::optional<std::string> refused;
};

// Turns an option's text into what it sets, or throws UsageError saying why it cannot.
using Setter = std::function<void(const std::string& text)>;

// An option with a value, declared once: its names, what it sets and what it means. Its default,
// when it has one, is the help's from the value itself.
CLI::Option* Valued(CLI::App& app, Reading& reading, const std::string& names, Setter set,
                    const std::string& help, const std::string& shownDefault = "") {
  // The callback looks its option up by the last of its names: "-o,--output" gives "--output", and
  // in "--mask" rfind finds no comma, so npos + 1 wraps to 0 and the whole name is taken. It
  // searches by name when it runs because the option does not exist yet while the lambda is being
  // built.
  CLI::Option* option = app.add_option_function<std::string>(
      names,
      [&app, &reading, longName = names.substr(names.rfind(',') + 1),
       set = std::move(set)](const std::string& text) {
        // After a refusal the settings are only partly read; ParseOptions throws before anything
        // uses them.
        if (reading.refused) return;
        const CLI::Option& option = *app.get_option(longName);
        try {
          // A value left out makes CLI11 take the next option as the value ("--threshold
          // --quiet"); --camera's number may be left out.
          const std::string name = text.substr(0, text.find('='));
          // Zero when the declaration called expected(0, 1), as --camera does; an empty text then
          // means the value was left out and is no fault.
          const bool optional = option.get_expected_min() == 0;
          // Only a text that names a declared option counts as a missing value, with anything from
          // '=' on cut off first, so "--fit=cover" is recognised as --fit. A lone "-" is too short
          // to match and passes as standard output, and "-5" passes too, to be refused by the
          // option's own reader with a better message.
          if ((text.empty() && !optional) ||
              (name.size() > 1 && name[0] == '-' && app.get_option_no_throw(name))) {
            throw UsageError("Falta el valor de la opción " + Shown(option) + ".");
          }
          // Setters are therefore never called with an empty text, and may look at its first
          // character. For --camera without a number nothing is set here; CheckLive supplies the
          // index.
          if (!text.empty()) set(text);
        } catch (const UsageError& error) {
          reading.refused = error.what();
        }
      },
      help);
  // Puts the default in the help. The field is not written here: when the option is absent it
  // keeps the value it was initialised with.
  return option->default_str(shownDefault);
}

// A reader of text into a field of type T, throwing UsageError when the text is no such value.
template <typename T>
using Reader = std::function<T(const std::string& text)>;

// Valued, for an option that sets one field.
template <typename T>
CLI::Option* Bound(CLI::App& app, Reading& reading, const std::string& names, T& field,
                   Reader<T> read, const std::string& help, const std::string& shownDefault = "") {
  // The field is captured by reference and the reader by value, since this call has returned by
  // the time the callback runs. The assignment happens only if read returns, so a refused text
  // leaves the field as it was.
  return Valued(
      app, reading, names, [&field, read](const std::string& text) { field = read(text); }, help,
      shownDefault);
}

CLI::Option* Text(CLI::App& app, Reading& reading, const std::string& names, std::string& field,
                  const std::string& help) {
  // The field doubles as the default shown in the help, which is why it is read here, before
  // parsing can change it. As Valued refuses empty values, an option declared this way cannot be
  // set to an empty string.
  return Bound<std::string>(
      app, reading, names, field, [](const std::string& text) { return text; }, help, field);
}

// A whole number from least to most; expected says what the option takes, for the message.
Reader<int> Whole(int least, int most, const std::string& expected) {
  // Copies the bounds and the message, because the returned function outlives this call. Both
  // bounds are accepted: Whole(0, 64, ...) takes 0 and 64 and refuses 65, and text that is not a
  // plain number gets the same message as one out of range.
  return [=](const std::string& text) {
    const std::optional<int> number = NonNegativeInteger(text);
    if (!number || *number < least || *number > most) {
      throw UsageError(expected + ": " + InGuillemets(text) + ".");
    }
    return *number;
  };
}

// The largest number NonNegativeInteger can return, so passing it to Whole sets no further upper
// limit.
constexpr int MostInt = 999999999;

// A word from a table of names and values, as for --fit and --shadows.
template <typename T>
using Names = std::vector<std::pair<std::string, T>>;

// Matches a word exactly, capitals included. The table is copied into the reader and must hold at
// least one entry, since the message starts from names[0].
template <typename T>
Reader<T> OneOf(const std::string& option, const Names<T>& names) {
  return [option, names](const std::string& text) {
    for (const auto& [name, value] : names) {
      if (text == name) return value;
    }
    // Builds the list in the table's order, with commas and a final " o ": for --fit, "cover",
    // then ", contain" as i + 1 is 2 of 3, then " o stretch", giving "cover, contain o stretch".
    std::string listed = names[0].first;
    for (std::size_t i = 1; i < names.size(); ++i) {
      listed += (i + 1 < names.size() ? ", " : " o ") + names[i].first;
    }
    throw UsageError(option + " espera " + listed + ": " + InGuillemets(text) + ".");
  };
}

// The reverse of OneOf, used to show a field's default as the word a user would type. A value with
// no entry gives an empty string, so a new enumerator needs its row in the table.
template <typename T>
std::string NameOf(const Names<T>& names, T value) {
  for (const auto& [name, named] : names) {
    if (named == value) return name;
  }
  return "";
}

const Names<Fit> FitNames = {
    {"cover", Fit::Cover}, {"contain", Fit::Contain}, {"stretch", Fit::Stretch}};
const Names<ShadowMode> ShadowNames = {
    {"remove", ShadowMode::Remove}, {"keep", ShadowMode::Keep}, {"transfer", ShadowMode::Transfer}};

// A time as ffmpeg takes it; expected says what the option takes, for the message.
Reader<double> Time(const std::string& expected) {
  return [expected](const std::string& text) {
    const std::optional<double> seconds = ParseSeconds(text);
    if (!seconds) throw UsageError(expected + ": " + InGuillemets(text) + ".");
    return *seconds;
  };
}

const char* const TimeForms = "segundos (12.5), MM:SS o HH:MM:SS.mmm";

// --plate-frames: the first and the last frame, counted from 0, both included; or, when either
// end is not a plain number, the first and the last time.
void ReadPlateFrames(const std::string& text, Settings& settings) {
  // Tried before the times, so bare digits on both sides are always frames: "5-10" means frames 5
  // to 10, not seconds. A colon or a point on either side sends the text to the second pattern, as
  // in "0-0:03" or "2.5-4".
  static const std::regex frames(R"((\d+)-(\d+))");
  // Neither side may contain a hyphen, which leaves just one place to split the text and rules out
  // signed times.
  static const std::regex times(R"(([^-]+)-([^-]+))");
  std::smatch parts;
  if (std::regex_match(text, parts, frames)) {
    const std::optional<int> first = NonNegativeInteger(parts[1]);
    const std::optional<int> last = NonNegativeInteger(parts[2]);
    // Equal ends are allowed and mean a single frame: "7-7" gives first and last 7.
    if (first && last && *first > *last) {
      throw UsageError("En --plate-frames el primer fotograma no puede ir después del último: " +
                       InGuillemets(text) + ".");
    }
    // Numbers too long for NonNegativeInteger skip this block and go to the message at the end.
    // They are not tried as times, because the frames pattern has already matched.
    if (first && last) {
      settings.plateSource = PlateSource::RunningMean;
      settings.plateFirst = *first;
      settings.plateLast = *last;
      return;
    }
  } else if (std::regex_match(text, parts, times)) {
    const std::optional<double> first = ParseSeconds(parts[1]);
    const std::optional<double> last = ParseSeconds(parts[2]);
    if (first && last && *first > *last) {
      throw UsageError("En --plate-frames el primer tiempo no puede ir después del último: " +
                       InGuillemets(text) + ".");
    }
    if (first && last) {
      settings.plateSource = PlateSource::RunningMean;
      // The frame bounds keep their initial values here, so plateTimes being set is what marks a
      // range given in time.
      settings.plateTimes = std::make_pair(*first, *last);
      return;
    }
  }
  // Reached when neither pattern fits, when a frame number has more than nine digits, or when
  // ParseSeconds cannot read one of the times.
  throw UsageError(
      "--plate-frames espera el primer y el último fotograma, contados desde 0, como «0-49», o "
      "el primer y el último tiempo, como «0:00-0:03»: " +
      InGuillemets(text) + ".");
}

void DeclareSpan(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  const std::string forms = TimeForms;
  Bound<double>(app, reading, "--start", s.start, Time("--start espera un tiempo en " + forms),
                "Empieza en este momento de cada entrada; lo de antes no se escribe, ni su "
                "sonido. Los tiempos, como en ffmpeg: " +
                    forms + ", desde el primer fotograma.",
                "el principio")
      ->option_text("TIEMPO")
      ->group("Tramo");
  // An optional, so that no end given stays distinct from an end at 0. The end is exclusive,
  // unlike the last frame of --frames, which is included.
  Bound<std::optional<double>>(
      app, reading, "--to", s.end, Time("--to espera un tiempo en " + forms),
      "Termina en este momento de cada entrada, sin incluirlo.", "el final")
      ->option_text("TIEMPO")
      ->group("Tramo");
  // Stored in reading rather than settings, as it means nothing until --start is known.
  Bound<std::optional<double>>(app, reading, "--duration", reading.duration,
                               Time("--duration espera un tiempo en " + forms),
                               "Cuánto se escribe desde --start, en vez de --to.")
      ->option_text("TIEMPO")
      ->group("Tramo");
  Bound<std::optional<double>>(
      app, reading, "--preview", s.preview, Time("--preview espera un tiempo en " + forms),
      "En vez de un vídeo, una imagen .png (la de -o) del primer fotograma en ese momento o "
      "después: arriba el fotograma y la placa, con lo que ningún fotograma mostró vacío en "
      "rojo y en azul donde la escena tiene otros aspectos; abajo la clave y el resultado (sobre "
      "un damero si es transparente). Para ver los ajustes antes de recortar todo.")
      ->option_text("TIEMPO")
      ->group("Tramo");
}

// --frames: the first and the last frame, counted from 0, both included.
FrameSpan ReadFrames(const std::string& text) {
  // Digits only: unlike --plate-frames, this option has no form in time.
  static const std::regex span(R"((\d+)-(\d+))");
  std::smatch ends;
  const char* const expected =
      "--frames espera el primer y el último fotograma, contados desde 0, como «0-249»: ";
  if (!std::regex_match(text, ends, span)) throw UsageError(expected + InGuillemets(text) + ".");
  const std::optional<int> first = NonNegativeInteger(ends[1]);
  const std::optional<int> last = NonNegativeInteger(ends[2]);
  // The pattern puts no limit on the number of digits, so a match can still be too large for an
  // int: "0-9999999999" is refused here.
  if (!first || !last) throw UsageError(expected + InGuillemets(text) + ".");
  if (*first > *last) {
    throw UsageError("En --frames el primer fotograma no puede ir después del último: " +
                     InGuillemets(text) + ".");
  }
  return {*first, *last};
}

// --part: K of N, from 1 to N.
PartNumber ReadPart(const std::string& text) {
  static const std::regex number(R"((\d+)/(\d+))");
  std::smatch ends;
  if (std::regex_match(text, ends, number)) {
    const std::optional<int> index = NonNegativeInteger(ends[1]);
    const std::optional<int> count = NonNegativeInteger(ends[2]);
    // The two comparisons also rule out a count of zero, since 1 <= K <= N needs N to be at least
    // 1. "2/4" and "4/4" pass; "0/4", "5/4" and "1/0" fall through to the message.
    if (index && count && *index >= 1 && *index <= *count) return {*index, *count};
  }
  throw UsageError("--part espera la parte K de N, de 1 a N, como «2/4»: " + InGuillemets(text) +
                   ".");
}

void DeclareParts(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  Bound<std::optional<FrameSpan>>(
      app, reading, "--frames", s.frames, ReadFrames,
      "Solo los fotogramas A a B, contados desde 0 (como --plate-frames), con los tiempos que "
      "tienen en todo el vídeo: una parte que --join une a las demás.")
      ->option_text("A-B")
      ->group("Partes");
  Bound<std::optional<PartNumber>>(
      app, reading, "--part", s.part, ReadPart,
      "La parte K de N partes iguales del vídeo, para recortarlas en N máquinas y unirlas con "
      "--join. Necesita --plate ARCHIVO (de --plate-only --save-plate) y salida .mkv.")
      ->option_text("K/N")
      ->group("Partes");
  // A flag takes no value, so the words after it remain inputs: the parts arrive through the same
  // list as ordinary videos, in the order given.
  app.add_flag("--join", s.join,
               "Une las partes dadas como entradas en la salida (-o), sin recodificar: lo mismo "
               "que habría escrito un solo recorte. Comprueba que sean todas, en orden y del "
               "mismo vídeo, placa y ajustes.")
      ->group("Partes");
}

void DeclareOutput(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  Text(app, reading, "-o,--output", s.output,
       "El vídeo que se escribe; su extensión elige el formato (" + KnownFormats() + ", o " +
           RawFormats() +
           ", sin comprimir); una secuencia .png se numera desde 0, como cuenta "
           "--plate-frames; «-» manda YUV4MPEG2 a la salida estándar, y /dev/videoN a una "
           "cámara virtual (v4l2loopback). Con --preview, una imagen .png.")
      ->option_text("SALIDA")
      ->group("Salida");
  Text(app, reading, "--output-dir", s.outputDirectory,
       "Escribe cada entrada en esta carpeta como NOMBRE-keyed con la extensión de --format "
       "(clip.mp4 da clip-keyed.mkv).")
      ->option_text("CARPETA")
      ->group("Salida");
  Bound<std::string>(
      app, reading, "--format", s.format,
      [](const std::string& text) {
        // Accepts the extension with or without its dot: ".mkv" and "mkv" both store "mkv", while
        // "." is left empty and refused. A slash is refused because the extension ends up in a
        // file name, where it would point into another folder.
        const std::string format = text[0] == '.' ? text.substr(1) : text;
        if (format.empty() || format.find('/') != std::string::npos) {
          throw UsageError("--format espera una extensión como «mkv»: " + InGuillemets(text) + ".");
        }
        return format;
      },
      "Extensión de las salidas con --output-dir.", s.format)
      ->option_text("EXT")
      ->group("Salida");
  app.add_flag("--overwrite", s.overwrite, "Reemplaza las salidas que ya existan.")
      ->group("Salida");
}

void DeclareLive(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  // Goes through Valued rather than Bound because its text may be missing, in which case the
  // setter is not called. expected(0, 1) is what makes the number optional, both for CLI11 and for
  // the missing-value test in Valued.
  Valued(
      app, reading, "--camera",
      [&s](const std::string& text) {
        const std::optional<int> index = NonNegativeInteger(text);
        if (!index)
          throw UsageError("--camera espera el número de la cámara: " + InGuillemets(text) + ".");
        s.camera = *index;
      },
      "Una cámara en lugar de vídeos: la N (/dev/videoN), la 0 si no se indica. Su placa se "
      "toma en los primeros segundos, con la escena vacía.")
      ->expected(0, 1)
      ->option_text("[N]")
      ->group("Directo");
  Bound<std::string>(
      app, reading, "--size", s.cameraSize,
      [](const std::string& text) {
        // Checks the shape alone and keeps the text as typed: "1280x720" passes, while "1280X720"
        // and "1280 x 720" do not.
        static const std::regex size(R"(\d{1,5}x\d{1,5})");
        if (!std::regex_match(text, size)) {
          throw UsageError("--size espera un tamaño como «1280x720»: " + InGuillemets(text) + ".");
        }
        return text;
      },
      "El tamaño que se pide a la cámara, como «1280x720»; si no, el suyo.")
      ->option_text("AxB")
      ->group("Directo");
  Bound<std::string>(
      app, reading, "--fps", s.cameraRate,
      [](const std::string& text) {
        // Called only for the exception it throws; the number is dropped because cameraRate holds
        // text. "30" is stored as "30", and "29.97" is refused.
        Whole(1, MostInt, "--fps espera un número entero de fotogramas por segundo")(text);
        return text;
      },
      "Los fotogramas por segundo que se piden a la cámara; si no, los suyos.")
      ->option_text("F")
      ->group("Directo");
  // The field is a double, though only whole seconds are taken here. std::lround keeps the default
  // in the help short: std::to_string applied to a double such as 3.0 would print "3.000000".
  Bound<double>(
      app, reading, "--plate-seconds", s.plateSeconds,
      [](const std::string& text) {
        return Whole(1, MostInt, "--plate-seconds espera un número entero de segundos")(text);
      },
      "Segundos del principio de la cámara que forman la placa.",
      std::to_string(std::lround(s.plateSeconds)))
      ->option_text("S")
      ->group("Directo");
  app.add_flag("--realtime", s.realtime,
               "Lee los vídeos a su ritmo, como los daría una cámara: si la salida no da abasto, "
               "se descartan fotogramas en vez de acumular retraso.")
      ->group("Directo");
}

void DeclarePlate(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  Valued(
      app, reading, "--plate",
      [&s](const std::string& text) {
        // The word auto is reserved, so a file of that name has to be given as "./auto".
        // plateSource is shared with --plate-frames, which sets it to RunningMean.
        s.plateSource = text == "auto" ? PlateSource::Scene : PlateSource::File;
        s.plateFile = text == "auto" ? "" : text;
      },
      "La escena vacía: auto la saca de fotogramas de todo el vídeo; o bien una foto o un vídeo "
      "de la escena sin nadie.",
      "auto")
      ->option_text("auto|ARCHIVO")
      ->group("Placa");
  Valued(
      app, reading, "--plate-frames", [&s](const std::string& text) { ReadPlateFrames(text, s); },
      "La media de los fotogramas A a B de la entrada, contados desde 0 (como en una secuencia "
      ".png), o de lo que se ve entre dos tiempos, como 0:00-0:03.")
      ->option_text("A-B")
      ->group("Placa");
  app.add_flag("--plate-only", s.plateOnly,
               "Solo hace la placa y la guarda con --save-plate, sin escribir vídeo: para verla "
               "antes de recortar.")
      ->group("Placa");
  Text(app, reading, "--save-plate", s.savePlate,
       "Guarda la placa como imagen, y a su lado el ruido medido en ella (de placa.png, "
       "placa-noise.png), cuando el vídeo se termina bien.")
      ->option_text("ARCHIVO")
      ->group("Placa");
}

void DeclareBackdrop(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  Valued(
      app, reading, "--background",
      [&s](const std::string& text) {
        // The backdrop options all write the same kind field, and the picture and the video share
        // backdropFile, so the kind has to be set along with the path to tell how that path is to
        // be read.
        s.backdrop = BackdropKind::Picture;
        s.backdropFile = text;
      },
      "Una foto de fondo. Sin ninguna opción de fondo, naranjos.jpg de la carpeta de "
      "trabajo si la hay; si no, rojo.")
      ->option_text("FOTO")
      ->group("Fondo");
  Valued(
      app, reading, "--background-video",
      [&s](const std::string& text) {
        s.backdrop = BackdropKind::Video;
        s.backdropFile = text;
      },
      "Un vídeo de fondo.")
      ->option_text("ARCHIVO")
      ->group("Fondo");
  // Two spellings of one option. GivenOptions reports it as "--colour" whichever was typed, so
  // rules between options need just that name.
  Valued(
      app, reading, "--colour,--color",
      [&s](const std::string& text) {
        // Parsed before anything is stored, so a colour that cannot be read leaves the kind of
        // backdrop unchanged.
        const std::optional<cv::Vec3b> colour = ParseColour(text);
        if (!colour) {
          throw UsageError(
              "--colour espera #rrggbb o el nombre de un color en inglés (red, white...): " +
              InGuillemets(text) + ".");
        }
        s.backdrop = BackdropKind::Colour;
        s.colour = *colour;
      },
      "Un color de fondo: #rrggbb o un nombre en inglés (red, white...).")
      ->option_text("COLOR")
      ->group("Fondo");
  app.add_flag_callback(
         "--transparent", [&s] { s.backdrop = BackdropKind::Transparent; },
         "Sin fondo: la clave va como transparencia.")
      ->group("Fondo");
  Bound<Fit>(app, reading, "--fit", s.fit, OneOf("--fit", FitNames),
             "Cómo llena el fondo un cuadro de otra forma: cover lo llena sin deformarlo y "
             "recorta lo que sobra; contain lo muestra entero entre bandas negras; stretch lo "
             "estira a la forma del cuadro.",
             NameOf(FitNames, s.fit))
      ->option_text("MODO")
      ->group("Fondo");
}

void DeclareKey(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  // The help shows two defaults because --hard brings its own threshold, which CheckKey applies
  // only when this option was not given.
  Bound<int>(app, reading, "--threshold", s.threshold,
             Whole(0, MaxThreshold, "El umbral debe ser un número entero de 0 a 255"),
             "Diferencia con la placa, de 0 a 255, hasta la que un píxel es fondo.",
             std::to_string(s.threshold) + ", y " + std::to_string(HardThreshold) + " con --hard")
      ->option_text("T")
      ->group("Clave");
  // An alias of settings.key, not a copy. The callbacks below capture it by reference and run
  // after this function has returned; that works because the object it names lives in reading.
  KeySettings& key = s.key;
  Bound<int>(app, reading, "--softness", key.softness,
             Whole(0, MaxThreshold, "--softness espera un número entero de 0 a 255"),
             "Bordes suaves: la clave pasa de fondo a figura entre T − S y T + S.",
             std::to_string(key.softness))
      ->option_text("S")
      ->group("Clave");
  // The sentence about being on by default is added only when the field starts out true, so the
  // help follows the defaults in KeySettings. The --no- form below writes the same field.
  app.add_flag("--noise-aware", key.noiseAware,
               "Umbral por píxel según el ruido medido en la placa, nunca por debajo de T: hojas, "
               "pantallas y rincones oscuros dejan de motear." +
                   std::string(key.noiseAware ? " Activado por omisión." : ""))
      ->group("Clave");
  app.add_flag_callback(
         "--no-noise-aware", [&key] { key.noiseAware = false; },
         "El mismo umbral T en todos los píxeles.")
      ->group("Clave");
  Text(app, reading, "--mask", s.mask,
       "Una máscara pintada sobre un fotograma: negro siempre es fondo (un trípode, una "
       "pantalla), blanco siempre es el sujeto, gris se recorta como siempre.")
      ->option_text("FOTO")
      ->group("Clave");
  Bound<int>(app, reading, "--despeckle", key.despeckle,
             Whole(0, 100000000, "--despeckle espera un número entero de 0 a 100000000"),
             "Quita islas y rellena huecos de menos de N píxeles; 0 no lo hace.",
             std::to_string(key.despeckle))
      ->option_text("N")
      ->group("Clave");
  Bound<int>(app, reading, "--notches", key.notchReach,
             Whole(0, 64, "--notches espera un número entero de 0 a 64"),
             "Donde la figura deja muescas y agujeros de hasta 2R píxeles, lo que se aparta de la "
             "placa más que el ruido es figura; 0 no lo hace.",
             std::to_string(key.notchReach))
      ->option_text("R")
      ->group("Clave");
  Bound<int>(app, reading, "--refine", key.refine,
             Whole(0, 64, "--refine espera un número entero de 0 a 64"),
             "Ajusta los bordes de la clave a los del fotograma (filtro guiado de radio R); 0 "
             "no lo hace.",
             std::to_string(key.refine))
      ->option_text("R")
      ->group("Clave");
  Bound<ShadowMode>(app, reading, "--shadows", key.shadows, OneOf("--shadows", ShadowNames),
                    "Las sombras sobre la escena: remove las quita con el fondo; keep las deja "
                    "como parte de la figura; transfer las pasa al fondo nuevo, oscureciéndolo "
                    "igual.",
                    NameOf(ShadowNames, key.shadows))
      ->option_text("remove|keep|transfer")
      ->group("Clave");
  app.add_flag("--solve-edges", key.solveEdges,
               "Cerca de los bordes de la clave, la transparencia de cada píxel se resuelve contra "
               "la placa: la parte que tiene del color de la figura cercana, igual en los últimos "
               "fotogramas donde el píxel no cambia. Pelo y hojas más fieles." +
                   std::string(key.solveEdges ? " Activado por omisión, con --refine." : ""))
      ->group("Clave");
  app.add_flag_callback(
         "--no-solve-edges", [&key] { key.solveEdges = false; },
         "Los bordes quedan como los afina --refine: cada fotograma por sí solo.")
      ->group("Clave");
  app.add_flag_callback(
         "--no-exposure", [&key] { key.exposure = false; },
         "No sigue la exposición ni el balance de blancos de la cámara: la placa se compara "
         "tal cual.")
      ->group("Clave");
  app.add_flag("--adapt", key.adapt,
               "La placa sigue despacio los cambios de luz allí donde la clave ve la escena, nunca "
               "donde está la figura. Siempre activado con --camera.")
      ->group("Clave");
  // Sets only the flag in reading. Writing the key from here would let the callbacks of other
  // options change it again, depending on the order in which they run.
  app.add_flag("--hard", reading.hard,
               "Solo el umbral, sin limpieza: cada píxel es fondo o figura según lo que se "
               "aparte de la placa, con bordes duros y el umbral " +
                   std::to_string(HardThreshold) +
                   " si no se indica otro; la misma clave que el programa de ventanas fondilux.")
      ->group("Clave");
  app.add_flag("--matte", s.matte, "Escribe la clave: blanco lo que se queda, negro lo demás.")
      ->group("Clave");
}

void DeclareEncoding(CLI::App& app, Reading& reading) {
  Settings& s = reading.settings;
  Text(app, reading, "--codec", s.codec,
       "Un codificador de FFmpeg en lugar del que elige el formato.")
      ->option_text("NOMBRE")
      ->group("Codificación");
  // Only the lower bound is known at this point: the usable range depends on the encoder, which
  // CheckFormat works out later. Left unset, it means the format's own choice.
  Bound<std::optional<int>>(
      app, reading, "--quality", s.quality,
      Whole(0, MostInt, "La calidad debe ser un número entero desde 0"),
      "Calidad en la escala del codificador (CRF o cuantizador): menos es mejor; si no, la que "
      "elige el formato.")
      ->option_text("N")
      ->group("Codificación");
  app.add_flag_callback(
         "--no-audio", [&s] { s.audio = false; }, "No copia el sonido.")
      ->group("Codificación");
  Bound<int>(app, reading, "--threads", s.threads,
             Whole(0, MostInt, "El número de hilos debe ser un número entero desde 0"),
             "Hilos de trabajo: 1 lo hace todo en uno (útil con GNU parallel); 0, los que "
             "convengan a esta máquina.",
             std::to_string(s.threads))
      ->option_text("N")
      ->group("Otras");
  app.add_flag("-q,--quiet", s.quiet, "Sin progreso: solo los errores.")->group("Otras");
  Text(app, reading, "--progress", s.progress,
       "Escribe el progreso para otros programas en ARCHIVO («-»: la salida estándar), en "
       "líneas clave=valor como -progress de ffmpeg, con progress=end al terminar.")
      ->option_text("ARCHIVO")
      ->group("Otras");
}

void Declare(CLI::App& app, Reading& reading) {
  UseSpanishHelp(app);
  // Unknown options are reported in Spanish after parsing, from remaining().
  app.allow_extras();
  // As with most programs, a repeated option's last value counts.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // The TakeLast default reaches only options added after it, so it comes before the declarations.
  // The inputs have to override it, or just the last of several videos would be kept.
  app.add_option("inputs", reading.settings.inputs)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  DeclareOutput(app, reading);
  DeclareLive(app, reading);
  DeclareSpan(app, reading);
  DeclareParts(app, reading);
  DeclarePlate(app, reading);
  DeclareBackdrop(app, reading);
  DeclareKey(app, reading);
  DeclareEncoding(app, reading);
  app.add_flag("--version", reading.version, "Muestra la versión y termina.")->group("Otras");
  // Set last so that it is listed last.
  app.set_help_flag("-h,--help", "Muestra esta ayuda y termina.")->group("Otras");
}

// The text last given to an option, for messages that quote it.
std::string Given(const CLI::App& app, const std::string& name) {
  // Taking the last result agrees with the TakeLast policy, so a message quotes the value that
  // counted. The name must be a declared one, as get_option throws for others; an option that was
  // not given yields an empty string.
  const std::vector<std::string>& results = app.get_option(name)->results();
  return results.empty() ? "" : results.back();
}

// Every option given, for the rules between them.
std::vector<GivenOption> GivenOptions(const CLI::App& app) {
  std::vector<GivenOption> given;
  // get_name returns the first long name, so -o is passed on as "--output", however it was typed.
  // Flags and the positional inputs are in this list too, the latter under the name "inputs".
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() > 0) given.push_back({option->get_name(), Given(app, option->get_name())});
  }
  return given;
}

void CheckLive(const CLI::App& app, Settings& settings) {
  // Asks whether the option was given rather than whether settings.camera has a value, since
  // --camera without a number leaves it unset until the end of this function. CheckOutputs and
  // CheckKey read the value, so this has to run before them.
  if (app.count("--camera") == 0) return;
  if (!settings.inputs.empty()) {
    throw UsageError(
        "Con --camera no se indican vídeos de entrada: " + InGuillemets(settings.inputs[0]) + ".");
  }
  // Its number left out: the first camera.
  if (!settings.camera) settings.camera = 0;
}

void CheckOutputs(const CLI::App& app, const Settings& settings) {
  if (settings.inputs.empty() && !settings.camera) {
    throw UsageError("Falta la entrada: indique al menos un vídeo, o --camera.");
  }
  const bool toFile = app.count("--output") > 0;
  // Making only the plate writes no video, so this branch returns before an output is demanded.
  // With a camera the list of inputs is empty, which passes the test for more than one.
  if (settings.plateOnly) {
    if (settings.inputs.size() > 1) {
      throw UsageError("--plate-only hace la placa de un solo vídeo, y hay " +
                       std::to_string(settings.inputs.size()) + ".");
    }
    return;
  }
  const std::string& output = settings.output;
  if (!toFile && app.count("--output-dir") == 0) {
    throw UsageError("Falta la salida: use -o SALIDA, o --output-dir CARPETA.");
  }
  // back() needs a non-empty string, which holds because Valued refuses an empty -o. A name ending
  // in a slash counts as a folder even when no such folder exists yet.
  if (toFile && output != StandardOutput &&
      (output.back() == '/' || std::filesystem::is_directory(output))) {
    throw UsageError(
        InGuillemets(output) + " es una carpeta: para escribir en ella, use --output-dir " +
        InGuillemets(output) + " (cada entrada con su nombre), o -o con un nombre de archivo.");
  }
  if (toFile && output == StandardOutput && app.count("--codec") > 0) {
    throw UsageError("«-o -» escribe fotogramas sin comprimir (YUV4MPEG2): no lleva --codec.");
  }
  // Comes after the folder test, so that two inputs with "-o salidas/" get the advice that names
  // that folder.
  if (toFile && settings.inputs.size() > 1) {
    throw UsageError("Con " + std::to_string(settings.inputs.size()) +
                     " entradas, use --output-dir CARPETA en lugar de -o «" + output + "».");
  }
  // Progress lines mixed in among the frames would corrupt the YUV4MPEG2 stream.
  if (settings.progress == StandardOutput && output == StandardOutput) {
    throw UsageError("--progress - y -o - no pueden compartir la salida estándar.");
  }
}

void CheckSpan(const CLI::App& app, const Reading& reading, Settings& settings) {
  // Resolved here, once the start is final whatever the order of the options: --start 10 with
  // --duration 5 gives an end of 15.
  if (reading.duration) {
    if (*reading.duration <= 0) {
      throw UsageError(
          "--duration debe ser mayor que 0: " + InGuillemets(Given(app, "--duration")) + ".");
    }
    settings.end = settings.start + *reading.duration;
  }
  // The end is exclusive, so one equal to the start would leave nothing to write: --start 5 --to 5
  // is refused.
  if (settings.end && *settings.end <= settings.start) {
    throw UsageError("--to debe ir después de --start: " + InGuillemets(Given(app, "--to")) + ".");
  }
}

void CheckKey(const CLI::App& app, const Reading& reading, Settings& settings) {
  // Replaces every key setting, including those that other options have just written, and returns
  // so that the rules below do not touch the result.
  if (reading.hard) {
    settings.key = KeySettings::Hard();
    // Counts the option instead of comparing values, so a threshold typed by the user is kept even
    // if it equals the ordinary default.
    if (app.count("--threshold") == 0) settings.threshold = HardThreshold;
    return;
  }
  // Asks whether the flag was typed, because solveEdges may also be true by default; in that case
  // --refine 0 on its own is accepted.
  if (app.count("--solve-edges") > 0 && settings.key.refine == 0) {
    throw UsageError(
        "--solve-edges resuelve los bordes que afina --refine: no se combina con "
        "--refine 0.");
  }
  // A live session goes on for as long as the light keeps changing.
  if (settings.camera) settings.key.adapt = true;
}

// A numbered .png sequence has the right extension but is refused as well, since a preview is a
// single picture.
void CheckPreview(const Settings& settings) {
  if (Extension(settings.output) != "png" || IsPictureSequence(settings.output)) {
    throw UsageError(
        "--preview escribe una imagen .png: use -o con un nombre como «vista.png», no " +
        InGuillemets(settings.output) + ".");
  }
}

// Decided from the name alone: the files are the jobs' business.
void CheckFormat(const Settings& settings) {
  // Without -o, a name is made up from --format, such as "salida.mkv", so the same tests by
  // extension serve both cases. Messages then quote the --format option, as the user never typed
  // that name.
  const bool toFile = !settings.output.empty();
  const std::string path = toFile ? settings.output : "salida." + settings.format;
  const std::string shown =
      toFile ? InGuillemets(settings.output) : "--format " + InGuillemets(settings.format);
  const bool alpha = settings.backdrop == BackdropKind::Transparent;
  // A codec named by the user needs just an extension to tell the container, which a device path
  // is excused from, and an encoder of that name in FFmpeg. Otherwise the extension has to have a
  // default encoding. The lookup without alpha comes first, so an unknown extension is reported as
  // such and not as a lack of transparency.
  if (!settings.codec.empty()) {
    if (Extension(path).empty() && !IsDevice(path)) {
      throw UsageError(shown + " no tiene extensión, y hace falta para saber el formato.");
    }
    if (!IsVideoEncoder(settings.codec)) {
      throw UsageError("No hay un codificador de vídeo " + InGuillemets(settings.codec) +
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
  // Dereferencing the default is allowed because, with no codec given, the branches above have
  // already thrown if this path has no encoding for this alpha.
  const std::string encoder =
      settings.codec.empty() ? DefaultEncoding(path, alpha)->encoder : settings.codec;
  if (!ContainerTakes(path, encoder)) {
    // Can be empty when --codec was given, as the default encoding was not checked on that route;
    // the message then leaves out its codec suggestion.
    const std::optional<VideoEncoding> usual = DefaultEncoding(path, alpha);
    throw UsageError("El formato de " + shown + " no lleva vídeo " + encoder + ": use " +
                     (usual ? "--codec " + usual->encoder + ", o " : std::string()) +
                     "una extensión que lo lleve, como .mkv.");
  }
  // An encoder with no known scale lets any quality through here. Lower is better, so best is the
  // smaller number: on a scale of 0 to 51, both ends pass and 60 is refused.
  const std::optional<QualityScale> scale = QualityOf(encoder);
  if (settings.quality && scale &&
      (*settings.quality < scale->best || *settings.quality > scale->worst)) {
    throw UsageError("--quality para " + encoder + " va de " + std::to_string(scale->best) +
                     " (la mejor) a " + std::to_string(scale->worst) + ": «" +
                     std::to_string(*settings.quality) + "».");
  }
}

// --join copies the parts as they are: what would change them belongs to the runs that keyed them.

void CheckJoin(const CLI::App& app, const Settings& settings) {
  // A single part is enough to pass this test.
  if (settings.inputs.empty()) {
    throw UsageError("--join necesita las partes como entradas, en orden: p1.mkv p2.mkv...");
  }
  if (app.count("--output") == 0 || Extension(settings.output) != "mkv") {
    throw UsageError("--join une partes .mkv en un .mkv: use -o con un nombre como «todo.mkv».");
  }
}

// A part must join the others' into what one run writes: in a container that --join can check,
// keyed against the plate all of them share.
void CheckParts(const CLI::App& app, const Settings& settings) {
  // Used only to name the option in the messages. This function runs when at least one of the two
  // was given, so the absence of --part means --frames; with both, --part is named.
  const std::string name = app.count("--part") > 0 ? "--part" : "--frames";
  if (Extension(settings.output) != "mkv" || IsPictureSequence(settings.output)) {
    throw UsageError(name +
                     " escribe partes .mkv (Matroska), que llevan cualquier códec y el sonido "
                     "sin recodificar, y las etiquetas que comprueba --join: " +
                     InGuillemets(settings.output) + ".");
  }
  // Both --plate auto and --plate-frames are turned away here, because they set the source to
  // Scene and RunningMean.
  if (settings.plateSource != PlateSource::File) {
    throw UsageError(
        "Cada parte debe recortarse con la misma placa: hágala una vez con «fondilux-render "
        "CLIP --plate-only --save-plate placa.png» y dé --plate placa.png a " +
        name + ".");
  }
}

}  // namespace

// Returns the settings with an empty text when there is work to do, or default settings with the
// help or version text to print. The order of the steps decides which fault is reported when there
// are several.
Invocation ParseOptions(const std::vector<std::string>& args) {
  CLI::App app("", ProgramName);
  Reading reading;
  Declare(app, reading);

  try {
    // CLI11 takes the arguments last first.
    app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::CallForHelp&) {
    // This handler has to precede the next one: CallForHelp derives from ParseError and would
    // otherwise be reported as a mistake.
    return {Settings{}, app.help()};
  } catch (const CLI::ParseError& error) {
    throw UsageError(InSpanish(app, error));
  }
  // Answered before unknown options and refused values are looked at, so "--version --threshold x"
  // still prints the version.
  if (reading.version) return {Settings{}, std::string(ProgramName) + " " + Version + "\n"};

  std::vector<std::string> unknown = app.remaining();
  // After "--" everything is an input; CLI11 still hands the marker back.
  const auto marker = std::find(unknown.begin(), unknown.end(), "--");
  // Removes the first marker only; a second "--" would be reported as unknown.
  if (marker != unknown.end()) unknown.erase(marker);
  if (!unknown.empty()) {
    throw UsageError(UnknownOption(app, unknown.front()));
  }
  // Has to come before the checks below, since the callbacks stopped storing values at the first
  // refusal and the settings may be incomplete.
  if (reading.refused) throw UsageError(*reading.refused);

  Settings& settings = reading.settings;
  CheckOptionRules(GivenOptions(app));
  // Joining keys and encodes nothing, so the checks on camera, span, key and format are skipped.
  if (settings.join) {
    CheckJoin(app, settings);
    return {settings, ""};
  }
  CheckLive(app, settings);
  CheckOutputs(app, settings);
  CheckSpan(app, reading, settings);
  CheckKey(app, reading, settings);
  if (settings.frames || settings.part) CheckParts(app, settings);
  // A preview writes a picture and not a video, so the rules on containers, encoders and quality
  // do not apply to its output.
  if (settings.preview) {
    CheckPreview(settings);
  } else {
    CheckFormat(settings);
  }
  return {settings, ""};
}

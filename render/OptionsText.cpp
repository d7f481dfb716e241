/*
 * Words in Spanish what the command line shows through CLI11: the help, and the messages for
 * arguments it rejects. UseSpanishHelp gives the app a description, a footer and a SpanishHelp
 * formatter, which CLI11 calls back when help is asked for. InSpanish turns a parse error into a
 * sentence, using the English text only to find the option and value it names. UnknownOption looks
 * for a registered name close to a mistyped one. Nothing here prints or exits.
 */
#include "render/OptionsText.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <memory>
#include <sstream>
#include <vector>

#include "render/ExitCode.h"

namespace {

// CLI11 names the option in its English message; the longest name found there is the one meant
// (--plate-frames, not --plate).
const CLI::Option* OptionNamedIn(const CLI::App& app, const std::string& message) {
  const CLI::Option* found = nullptr;
  std::size_t foundLength = 0;
  for (const CLI::Option* option : app.get_options()) {
    const std::string name = option->get_name();
    // Starting from 0, the length test also skips an empty name, which find would report in any
    // message.
    if (name.size() > foundLength && message.find(name) != std::string::npos) {
      found = option;
      foundLength = name.size();
    }
  }
  return found;
}

// How many letters must be added, dropped or changed to make one word the other.
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the table is enough: when round i starts, row[j] is the distance from the first i -
  // 1 letters of a to the first j of b. Two swapped letters cost 2, as in --ouptut for --output.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before row[j] is overwritten: the next column needs the previous row's value as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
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
    // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so «vídeo» counts 5, not
    // 6.
    const std::size_t length =
        std::count_if(word.begin(), word.end(), [](unsigned char c) { return (c & 0xC0) != 0x80; });
    // With width 50, a line of 45 takes a word of 4 (45 + 1 + 4 = 50) but not one of 5. A word
    // longer than width is not split: it overruns a line of its own.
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

  // The footer goes in as it is, since Wrapped would run its line breaks and indents together. The
  // inherited make_groups calls make_group below for the option groups.
  std::string make_help(const CLI::App* app, std::string, CLI::AppFormatMode mode) const override {
    return "Uso: " + app->get_name() +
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
  // The default is added before wrapping so that it counts towards the width, which is 80 - 30 =
  // 50 characters beside the option names.
  std::string make_option_desc(const CLI::Option* option) const override {
    const std::string shownDefault = option->get_default_str();
    return Wrapped(option->get_description() +
                       (shownDefault.empty() ? "" : " Por omisión, " + shownDefault + "."),
                   HelpWidth - OptionColumn);
  }
};

// The codes come from the constants, but the spaces after them are set by hand: a code with
// another number of digits puts its text out of line. 128 + SIGTERM is 143 where SIGTERM is 15.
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

}  // namespace

std::string InGuillemets(const std::string& value) {
  return "«" + value + "»";
}

// CLI11 joins the names with commas: -o,--output becomes -o/--output.
std::string Shown(const CLI::Option& option) {
  std::string names = option.get_name(false, true);
  std::replace(names.begin(), names.end(), ',', '/');
  return names;
}

void UseSpanishHelp(CLI::App& app) {
  app.description(
      "Recorta a cada persona u objeto de sus vídeos comparando cada fotograma con la "
      "escena vacía (la placa), y escribe vídeos nuevos: sobre otro fondo, con "
      "transparencia, o solo la clave.");
  app.formatter(std::make_shared<SpanishHelp>());
  app.footer(Footer());
}

std::string InSpanish(const CLI::App& app, const CLI::ParseError& error) {
  const std::string message = error.what();
  const CLI::Option* option = OptionNamedIn(app, message);
  // The leading space travels with the name, so the sentences below close up when no option was
  // found.
  const std::string name = option ? " " + Shown(*option) : "";
  if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    return "Falta el valor de la opción" + name + ".";
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    // CLI11 words it "Could not convert: NAME = VALUE".
    const std::size_t equals = message.rfind(" = ");
    // Adding 3 skips the separator: «Could not convert: --fps = abc» yields abc. Without a
    // separator the sentence leaves the value out.
    const std::string value =
        equals == std::string::npos ? "" : ": " + InGuillemets(message.substr(equals + 3));
    return "La opción" + name + " no admite ese valor" + value + ".";
  }
  return "La línea de órdenes no es válida" + (option ? " en la opción" + name : "") + ".";
}

std::string UnknownOption(const CLI::App& app, const std::string& given) {
  // Two slips, as in «--backgroud» or «--treshhold».
  constexpr std::size_t MostSlips = 2;
  std::string closest;
  // One above the limit, so the strict comparison below admits only names within two slips, and on
  // a tie keeps the one met first.
  std::size_t fewest = MostSlips + 1;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      // get_lnames gives the names without dashes, while given is compared with its own.
      const std::size_t slips = EditDistance(given, "--" + name);
      if (slips < fewest) {
        fewest = slips;
        closest = "--" + name;
      }
    }
  }
  return "Opción desconocida: " + InGuillemets(given) +
         (closest.empty() ? "." : "; ¿quería decir " + closest + "?");
}

/*
 * Holds the options given against a table of rules and throws a UsageError for the first one
 * broken, so one run reports one mistake. CheckOptionRules walks the table in order; for each rule
 * FirstGiven finds which of its options are present, and the relation decides what else to look
 * for. On a breach Broken fills the placeholders of the rule's message and hands back the
 * exception to throw. Nothing but the table, built once, is kept between calls.
 */
#include "render/OptionsRules.h"

#include <algorithm>

#include "render/Options.h"
#include "render/OptionsText.h"

namespace {

// Shared by the rule that lets one backdrop through and the rule that bars them beside --matte, so
// a name added here falls under both.
const std::vector<std::string> Backdrops = {"--background", "--background-video", "--colour",
                                            "--transparent"};

// Null when none is given. The order of names decides, not that of the command line: for --start,
// --to, --duration and a user typing --duration 5 --start 2, the result is --start. The pointer is
// into given and must not outlive it.
const GivenOption* FirstGiven(const std::vector<GivenOption>& given,
                              const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const auto found = std::find_if(given.begin(), given.end(),
                                    [&](const GivenOption& option) { return option.name == name; });
    if (found != given.end()) return &*found;
  }
  return nullptr;
}

bool Among(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "a", "a y b", "a, b y c".
std::string Listed(const std::vector<std::string>& names) {
  std::string listed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    listed += (i == 0 ? "" : i + 1 < names.size() ? ", " : " y ") + names[i];
  }
  return listed;
}

void Replace(std::string& text, const std::string& name, const std::string& by) {
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
    text.replace(at, name.size(), by);
    // Going on after the inserted text keeps a value that itself contains name from being replaced
    // again without end.
    at += by.size();
  }
}

// other is null for Needs and OneAtMost, and given is empty except for OneAtMost. A message may
// use only what its relation fills: otherwise {other} stays as written and {given} becomes
// nothing.
UsageError Broken(const OptionRule& rule, const GivenOption& option, const GivenOption* other,
                  const std::vector<std::string>& given) {
  std::string message = rule.message;
  // The closing brace is part of the search, so {option} does not match inside {option=}.
  Replace(message, "{option}", option.name);
  Replace(message, "{option=}", InGuillemets(option.value));
  if (other) {
    Replace(message, "{other}", other->name);
    Replace(message, "{other=}", InGuillemets(other->value));
  }
  Replace(message, "{given}", Listed(given));
  return UsageError(message);
}

}  // namespace

// Excludes works whichever option was typed first, so a pair needs one entry. Order matters where
// rules overlap: --part with --frames is refused before the later rules that list both, so there
// {option} is the only one given. The table copies Backdrops on the first call, which therefore
// must not come from another file's static initialiser.
const std::vector<OptionRule>& OptionRules() {
  using R = Relation;
  static const std::vector<OptionRule> rules = {
      // --join copies the parts as they are: what would change them belongs to the runs that
      // keyed them.
      {{"--join"},
       R::AllowsOnly,
       {"inputs", "--output", "--overwrite", "--quiet", "--progress"},
       "--join copia las partes tal como se recortaron: no se combina con {other}."},

      {{"--size", "--fps", "--plate-seconds"},
       R::Needs,
       {"--camera"},
       "{option} es para --camera."},
      {{"--camera"},
       R::Excludes,
       {"--plate-frames"},
       "Con --camera la placa sale de --plate-seconds o de --plate ARCHIVO, no de --plate-frames."},
      {{"--camera"},
       R::Excludes,
       {"--output-dir"},
       "Con --camera la salida es una: use -o SALIDA (o «-o -»)."},
      {{"--camera"},
       R::Excludes,
       {"--start", "--to", "--duration"},
       "{other} es para vídeos: una cámara no tiene principio ni final."},

      {{"--plate-only"},
       R::Needs,
       {"--save-plate"},
       "--plate-only necesita --save-plate ARCHIVO, donde guardar la placa."},
      {{"--plate-only"},
       R::Excludes,
       {"--output", "--output-dir"},
       "--plate-only no escribe vídeo: sobra la salida."},
      {{"--output"},
       R::Excludes,
       {"--output-dir"},
       "Use -o o --output-dir, no los dos: {option=} y {other=}."},
      {{"--output"},
       R::Excludes,
       {"--format"},
       "--format es para --output-dir; con -o el formato sale de la extensión de {option=}."},

      {{"--to"}, R::Excludes, {"--duration"}, "--to y --duration se excluyen: elija uno."},
      {{"--plate"},
       R::Excludes,
       {"--plate-frames"},
       "--plate y --plate-frames se excluyen: elija uno ({option=}, {other=})."},
      {Backdrops, R::OneAtMost, {}, "Elija un solo fondo: {given} se excluyen."},
      {{"--matte"},
       R::Excludes,
       Backdrops,
       "--matte escribe la clave, sin fondo: no se combina con {other}."},

      {{"--hard"},
       R::Excludes,
       {"--softness", "--noise-aware", "--despeckle", "--notches", "--refine", "--solve-edges",
        "--shadows", "--no-exposure", "--adapt"},
       "--hard es solo el umbral: no se combina con {other}."},
      {{"--noise-aware"},
       R::Excludes,
       {"--no-noise-aware"},
       "--noise-aware y --no-noise-aware se excluyen."},
      {{"--solve-edges"},
       R::Excludes,
       {"--no-solve-edges"},
       "--solve-edges y --no-solve-edges se excluyen."},

      // --frames and --part key a piece of one file that must join the others' into what one
      // run writes: every frame keyed as that run keys it, against a plate all of them share.
      {{"--part"}, R::Excludes, {"--frames"}, "--part y --frames se excluyen."},
      {{"--part", "--frames"},
       R::Excludes,
       {"--camera", "--realtime"},
       "{option} recorta una parte de un archivo, no de una fuente en directo ({other})."},
      {{"--part", "--frames"},
       R::Excludes,
       {"--adapt"},
       "--adapt lleva la placa de un fotograma al siguiente, y cada parte empezaría con otra: no "
       "se combina con {option}."},
      {{"--part", "--frames"},
       R::Excludes,
       {"--start", "--to", "--duration", "--preview", "--plate-only", "--output-dir",
        "--save-plate"},
       "{option} no se combina con {other}."},

      // --preview writes one picture of one input; the rest of the output options do not apply.
      {{"--preview"},
       R::Excludes,
       {"--camera", "--output-dir", "--plate-only", "--start", "--to", "--duration", "--realtime",
        "--save-plate", "--codec", "--quality"},
       "--preview escribe una imagen de un momento: no se combina con {other}."},
  };
  return rules;
}

void CheckOptionRules(const std::vector<GivenOption>& given) {
  for (const OptionRule& rule : OptionRules()) {
    const GivenOption* option = FirstGiven(given, rule.options);
    if (!option) continue;
    switch (rule.relation) {
      case Relation::Excludes:
        if (const GivenOption* other = FirstGiven(given, rule.others)) {
          throw Broken(rule, *option, other, {});
        }
        break;
      case Relation::Needs:
        // One of the others is enough. --fps 30 without --camera gives «--fps es para --camera.»
        if (!FirstGiven(given, rule.others)) throw Broken(rule, *option, nullptr, {});
        break;
      case Relation::OneAtMost: {
        std::vector<std::string> together;
        // Going over the rule's names, not over given, makes an option given twice count once.
        // --colour with --background collects --background, --colour, in the rule's order.
        for (const std::string& name : rule.options) {
          if (FirstGiven(given, {name})) together.push_back(name);
        }
        if (together.size() > 1) throw Broken(rule, *option, nullptr, together);
        break;
      }
      case Relation::AllowsOnly:
        for (const GivenOption& other : given) {
          // This is a list of what is permitted: a new option is refused beside --join until that
          // rule names it. The scan follows given, so {other} is the first one there that is not
          // listed.
          if (!Among(rule.options, other.name) && !Among(rule.others, other.name)) {
            throw Broken(rule, *option, &other, {});
          }
        }
        break;
    }
  }
}

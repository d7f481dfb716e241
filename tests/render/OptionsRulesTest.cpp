/*
 * Tries the table of options that exclude or need one another, without parsing a command line. The
 * first test hands CheckOptionRules lists of options as given and compares the whole message of
 * the UsageError it throws, or expects no throw. The second walks the table behind it,
 * OptionRules, and looks up its option names in the help that ParseOptions prints, which ties the
 * rules to the options that exist.
 */
#include "render/OptionsRules.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/Options.h"

namespace {

struct Case {
  std::vector<GivenOption> given;
  std::string expected;  // the message; empty when the options go together
};

// Labels a failing case with its options, in the order they were given.
std::string Joined(const std::vector<GivenOption>& given) {
  std::string line;
  for (const GivenOption& option : given) line += " " + option.name + " " + option.value;
  return line;
}

TEST(OptionsRules, TheFirstRuleBrokenNamesTheOptionsAndQuotesTheirValues) {
  const Case cases[] = {
      {{}, ""},
      {{{"inputs", "a.mp4"}, {"--output", "k.mp4"}, {"--hard", ""}, {"--threshold", "30"}}, ""},
      {{{"--hard", ""}, {"--refine", "3"}},
       "--hard es solo el umbral: no se combina con --refine."},
      // Of several others given, the one the table lists first.
      {{{"--hard", ""}, {"--adapt", ""}, {"--softness", "4"}},
       "--hard es solo el umbral: no se combina con --softness."},
      {{{"--output", "k.mp4"}, {"--output-dir", "out"}},
       "Use -o o --output-dir, no los dos: «k.mp4» y «out»."},
      {{{"--plate", "p.png"}, {"--plate-frames", "0-9"}},
       "--plate y --plate-frames se excluyen: elija uno («p.png», «0-9»)."},
      // Of several options the rule is for, the one the table lists first.
      {{{"--frames", "0-9"}, {"--realtime", ""}},
       "--frames recorta una parte de un archivo, no de una fuente en directo (--realtime)."},
      {{{"--frames", "0-9"}, {"--part", "1/2"}}, "--part y --frames se excluyen."},
      {{{"--part", "1/2"}, {"--adapt", ""}},
       "--adapt lleva la placa de un fotograma al siguiente, y cada parte empezaría con otra: no "
       "se combina con --part."},
      {{{"--fps", "30"}}, "--fps es para --camera."},
      {{{"--camera", ""}, {"--fps", "30"}, {"--size", "640x480"}}, ""},
      {{{"--plate-only", ""}},
       "--plate-only necesita --save-plate ARCHIVO, donde guardar la placa."},
      {{{"--colour", "red"}}, ""},
      {{{"--background", "b.jpg"}, {"--colour", "red"}, {"--transparent", ""}},
       "Elija un solo fondo: --background, --colour y --transparent se excluyen."},
      {{{"--matte", ""}, {"--transparent", ""}},
       "--matte escribe la clave, sin fondo: no se combina con --transparent."},
      {{{"--join", ""}, {"inputs", "p1.mkv"}, {"--output", "w.mkv"}, {"--quiet", ""}}, ""},
      {{{"--join", ""}, {"inputs", "p1.mkv"}, {"--threshold", "40"}},
       "--join copia las partes tal como se recortaron: no se combina con --threshold."},
      // Rules are checked in order: --camera's own before --preview's.
      {{{"--camera", ""}, {"--start", "1"}, {"--preview", "1"}},
       "--start es para vídeos: una cámara no tiene principio ni final."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.given));
    try {
      // Acceptance is a plain return and refusal is a throw, so the two outcomes are checked in
      // different places.
      CheckOptionRules(c.given);
      // Reached when nothing was thrown: a case that expected a message fails here.
      EXPECT_EQ(c.expected, "") << "accepted";
    } catch (const UsageError& error) {
      // The full text is compared, so rewording a rule means changing its row. A case that should
      // have been accepted fails here too, and shows the message it got.
      EXPECT_EQ(error.what(), c.expected);
    }
  }
}

// A misspelt name in the table would never match an option given, and its rule never hold.
TEST(OptionsRules, NameOnlyOptionsTheRenderHas) {
  const std::string help = ParseOptions({"--help"}).textToPrint;
  for (const OptionRule& rule : OptionRules()) {
    // Pointers let one loop walk both lists of the rule without copying them.
    for (const auto* names : {&rule.options, &rule.others}) {
      for (const std::string& name : *names) {
        // The name the rules use for the positional arguments, which is not an option to look up.
        if (name == "inputs") continue;
        // The name must open its help entry, after a short form at most, as in "-o,--output". The
        // closing class stops --plate from being found in --plate-frames. A second spelling such
        // as --color, listed after --colour, would not match, so rules must use the first.
        EXPECT_TRUE(std::regex_search(help, std::regex("\n  (-[a-z],)?" + name + "[ ,\n]")))
            << name;
      }
    }
  }
}

}  // namespace

/*
 * Runs ParseOptions on argument lists, given without the program name, and checks the three ways
 * it can end: filled Settings, a text to print, or a thrown UsageError. Good command lines go
 * through Parsed, which unwraps the settings for the check function kept beside the arguments. Bad
 * ones must throw a message that names the culprit and keeps CLI11's English out. The remaining
 * tests cover the help and version texts and the parser's own silence. A new option is covered by
 * a row in the accepted table, rows in the refused table and its name in the help list.
 */
#include "render/Options.h"

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/ExitCode.h"
#include "render/media/Formats.h"

namespace {

using Args = std::vector<std::string>;

// Labels a failing row with its command line. The space goes in front of an argument once the line
// has text, so none leads or trails.
std::string Joined(const Args& args) {
  std::string line;
  for (const std::string& arg : args) line += (line.empty() ? "" : " ") + arg;
  return line;
}

// For command lines that should yield settings. A UsageError is not caught here: it passes to the
// caller, which in the table test reports it for its row.
Settings Parsed(const Args& args) {
  const Invocation invocation = ParseOptions(args);
  // Catches a command line that was answered with help or version text. The check does not stop
  // the function, so the settings are still returned and examined.
  EXPECT_EQ(invocation.textToPrint, "");
  return invocation.settings;
}

// Pins what a user gets with no options beyond the output. Changing a default means changing it
// here, and perhaps in the rows below that show an option moving away from it.
TEST(RenderOptions, OneInputAndOneOutputTakeTheDefaults) {
  const Settings settings = Parsed({"clip.mp4", "-o", "keyed.mp4"});

  EXPECT_EQ(settings.inputs, Args{"clip.mp4"});
  EXPECT_EQ(settings.output, "keyed.mp4");
  EXPECT_EQ(settings.outputDirectory, "");
  // The same source that "--plate auto" selects in the table below.
  EXPECT_EQ(settings.plateSource, PlateSource::Scene);
  // A kind of its own, apart from Picture and Colour, so that having chosen no backdrop can be
  // told from having chosen one.
  EXPECT_EQ(settings.backdrop, BackdropKind::Default);
  // The threshold without --hard, which replaces it with HardThreshold.
  EXPECT_EQ(settings.threshold, CleanThreshold);
  EXPECT_FALSE(settings.matte);
  EXPECT_EQ(settings.codec, "");
  // No value, rather than 0, stands for a quality not asked for, because 0 is one the user may
  // give, as the ffv1 row below does.
  EXPECT_FALSE(settings.quality.has_value());
  EXPECT_TRUE(settings.audio);
  EXPECT_FALSE(settings.overwrite);
  EXPECT_FALSE(settings.quiet);
  EXPECT_EQ(settings.key.shadows, ShadowMode::Keep);
  EXPECT_TRUE(settings.key.exposure);
  EXPECT_TRUE(settings.key.solveEdges);
  EXPECT_FALSE(settings.key.adapt);
}

struct Accepted {
  Args args;
  // Returns nothing, which is what allows a check to use the ASSERT macros: they leave the
  // function with a bare return.
  std::function<void(const Settings&)> check;
};

// Each row checks the fields its options are about and says nothing of the others, so an unwanted
// side effect on another field would pass unnoticed unless the row names it.
TEST(RenderOptions, AcceptsEveryOptionWithAGoodValue) {
  const Accepted cases[] = {
      {{"a.mp4", "b.mov", "--output-dir", "out"},
       [](const Settings& s) {
         // The extra parentheses are needed: the preprocessor does not treat braces as grouping,
         // so the comma inside them would split the macro's arguments. Lists of one element do
         // without.
         EXPECT_EQ(s.inputs, (Args{"a.mp4", "b.mov"}));
         EXPECT_EQ(s.outputDirectory, "out");
         EXPECT_EQ(s.output, "");
         // The format for a directory when --format is not given. The rows that follow show that
         // ".webm" and "mov" are both taken, the leading dot being dropped.
         EXPECT_EQ(s.format, "mkv");
       }},
      {{"a.mp4", "--output-dir", "out", "--format", ".webm"},
       [](const Settings& s) { EXPECT_EQ(s.format, "webm"); }},
      {{"a.mp4", "--output-dir", "out", "--format", "mov"},
       [](const Settings& s) { EXPECT_EQ(s.format, "mov"); }},
      {{"-o", "keyed.mp4", "--", "-dash.mp4"},
       [](const Settings& s) { EXPECT_EQ(s.inputs, Args{"-dash.mp4"}); }},
      {{"a.mp4", "-o", "k.mp4", "--plate", "empty.png", "--save-plate", "plate.png"},
       [](const Settings& s) {
         EXPECT_EQ(s.plateSource, PlateSource::File);
         EXPECT_EQ(s.plateFile, "empty.png");
         // Reading a plate and saving one are separate settings, and may be asked for together.
         EXPECT_EQ(s.savePlate, "plate.png");
       }},
      {{"a.mp4", "-o", "k.mp4", "--plate", "auto"},
       [](const Settings& s) { EXPECT_EQ(s.plateSource, PlateSource::Scene); }},
      {{"a.mp4", "-o", "k.mp4", "--hard"},
       [](const Settings& s) {
         // --hard is a preset: it swaps the threshold and turns off the refinements checked below.
         // A --threshold given beside it still wins, as a later row shows with 12. Of a threshold
         // given twice, 10 and then 20, the last one counts.
         EXPECT_EQ(s.threshold, HardThreshold);
         EXPECT_FALSE(s.key.noiseAware);
         EXPECT_EQ(s.key.despeckle, 0);
         EXPECT_EQ(s.key.refine, 0);
         EXPECT_EQ(s.key.softness, 0);
         EXPECT_FALSE(s.key.exposure);
         EXPECT_FALSE(s.key.solveEdges);
         // Shadows stay at the ordinary default, so --hard is not read as a wish to remove them.
         EXPECT_EQ(s.key.shadows, ShadowMode::Keep);
       }},
      {{"a.mp4", "-o", "k.mp4", "--no-solve-edges"},
       [](const Settings& s) { EXPECT_FALSE(s.key.solveEdges); }},
      // Solving needs refined edges: without them there is nothing to solve, and nothing refused.
      {{"a.mp4", "-o", "k.mp4", "--refine", "0"},
       [](const Settings& s) { EXPECT_EQ(s.key.refine, 0); }},
      {{"a.mp4", "-o", "k.mp4", "--shadows", "transfer", "--no-exposure"},
       [](const Settings& s) {
         // Transfer is accepted along with --no-exposure: neither option changes what the other
         // sets.
         EXPECT_EQ(s.key.shadows, ShadowMode::Transfer);
         EXPECT_FALSE(s.key.exposure);
       }},
      {{"--camera", "--hard", "-o", "-"}, [](const Settings& s) { EXPECT_FALSE(s.key.adapt); }},
      {{"a.mp4", "-o", "k.mp4", "--adapt"}, [](const Settings& s) { EXPECT_TRUE(s.key.adapt); }},
      {{"a.mp4", "-o", "k.mp4", "--shadows", "remove"},
       [](const Settings& s) { EXPECT_EQ(s.key.shadows, ShadowMode::Remove); }},
      {{"a.mp4", "-o", "k.mp4", "--softness", "12", "--despeckle", "0", "--refine", "3",
        "--no-noise-aware", "--notches", "0"},
       [](const Settings& s) {
         EXPECT_EQ(s.key.softness, 12);
         // Zero is a valid value here and turns into a plain 0, not into a return to the default.
         EXPECT_EQ(s.key.despeckle, 0);
         EXPECT_EQ(s.key.notchReach, 0);
         EXPECT_EQ(s.key.refine, 3);
         EXPECT_FALSE(s.key.noiseAware);
       }},
      {{"a.mp4", "-o", "-", "--realtime"},
       [](const Settings& s) {
         // The dash is kept as given in output, with no separate flag for standard output.
         EXPECT_EQ(s.output, "-");
         EXPECT_TRUE(s.realtime);
         // --realtime marks a file to be treated as a live source, so it must not bring a camera
         // with it.
         EXPECT_FALSE(s.camera.has_value());
       }},
      {{"--camera", "-o", "-"},
       [](const Settings& s) {
         // A bare --camera means camera 0. The "-o" after it must be read as the next option and
         // not as the camera's number.
         EXPECT_EQ(s.camera, 0);
         EXPECT_TRUE(s.inputs.empty());
         EXPECT_EQ(s.plateSeconds, 3);
         // A camera turns adapting on by itself, while a file leaves it off unless --adapt is
         // given. The earlier row with --camera and --hard shows the exception, where it stays
         // off.
         EXPECT_TRUE(s.key.adapt);
       }},
      {{"--camera", "2", "--size", "1280x720", "--fps", "30", "--plate-seconds", "5", "-o",
        "k.mkv"},
       [](const Settings& s) {
         EXPECT_EQ(s.camera, 2);
         // Size and rate are kept as text, unlike the seconds below. They are still checked while
         // parsing: the refused table has "big" for a size and "0" for a rate.
         EXPECT_EQ(s.cameraSize, "1280x720");
         EXPECT_EQ(s.cameraRate, "30");
         EXPECT_EQ(s.plateSeconds, 5);
       }},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "0-49"},
       [](const Settings& s) {
         // Giving a range is enough to change the plate source from Scene to RunningMean.
         EXPECT_EQ(s.plateSource, PlateSource::RunningMean);
         EXPECT_EQ(s.plateFirst, 0);
         // The last frame belongs to the range, so 0-49 is 50 frames.
         EXPECT_EQ(s.plateLast, 49);
       }},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "7-7"},
       [](const Settings& s) {
         // Equal ends are accepted and mean one frame. The refused table has the reversed 50-10.
         EXPECT_EQ(s.plateFirst, 7);
         EXPECT_EQ(s.plateLast, 7);
       }},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "0:00-0:03.5"},
       [](const Settings& s) {
         EXPECT_EQ(s.plateSource, PlateSource::RunningMean);
         // The same option takes times when they are written with a colon, and then fills
         // plateTimes in seconds: 0:03.5 becomes 3.5.
         EXPECT_EQ(s.plateTimes, std::make_pair(0.0, 3.5));
       }},
      {{"a.mp4", "-o", "k.mp4", "--start", "1:02.5", "--to", "01:00:00"},
       [](const Settings& s) {
         // Minutes and seconds: 1 x 60 + 2.5 = 62.5.
         EXPECT_EQ(s.start, 62.5);
         // With three fields the first is hours, so 01:00:00 is 3600 seconds. The next row reaches
         // the same field through --duration, which is added to the start: 2 + 0.5 = 2.5.
         EXPECT_EQ(s.end, 3600.0);
       }},
      {{"a.mp4", "-o", "k.mp4", "--start", "2", "--duration", "0.5"},
       [](const Settings& s) { EXPECT_EQ(s.end, 2.5); }},
      {{"a.mp4", "--preview", "1:00", "-o", "look.png", "--transparent"},
       [](const Settings& s) {
         // One minute, in seconds. A preview is a single picture, so its output is a .png here,
         // and the refused table has k.mp4 and a numbered pattern turned down.
         EXPECT_EQ(s.preview, 60.0);
         EXPECT_EQ(s.output, "look.png");
       }},
      {{"a.mp4", "-o", "k.mp4"},
       [](const Settings& s) {
         EXPECT_EQ(s.start, 0);
         // Having no end is told apart from an end at some time, so there is no special number to
         // look out for.
         EXPECT_FALSE(s.end.has_value());
       }},
      {{"a.mp4", "-o", "k.mp4", "--background", "beach.jpg"},
       [](const Settings& s) {
         EXPECT_EQ(s.backdrop, BackdropKind::Picture);
         EXPECT_EQ(s.backdropFile, "beach.jpg");
       }},
      {{"a.mp4", "-o", "k.mp4", "--background-video", "sea.mp4"},
       [](const Settings& s) {
         // A picture and a video share backdropFile, and the kind says which of them the name
         // stands for. Read the two together.
         EXPECT_EQ(s.backdrop, BackdropKind::Video);
         EXPECT_EQ(s.backdropFile, "sea.mp4");
       }},
      {{"a.mp4", "-o", "k.webm", "--transparent"},
       [](const Settings& s) { EXPECT_EQ(s.backdrop, BackdropKind::Transparent); }},
      {{"a.mp4", "-o", "frames/%05d.png", "--transparent"},
       [](const Settings& s) { EXPECT_EQ(s.backdrop, BackdropKind::Transparent); }},
      {{"a.mp4", "-o", "k.mp4", "--matte"}, [](const Settings& s) { EXPECT_TRUE(s.matte); }},
      {{"a.mp4", "-o", "k.mp4", "--threshold", "0"},
       [](const Settings& s) { EXPECT_EQ(s.threshold, 0); }},
      {{"a.mp4", "-o", "k.mp4", "--threshold", "255"},
       [](const Settings& s) { EXPECT_EQ(s.threshold, 255); }},
      {{"a.mp4", "-o", "k.mp4", "--threshold", "10", "--threshold=20"},
       [](const Settings& s) { EXPECT_EQ(s.threshold, 20); }},
      {{"a.mp4", "-o", "k.mp4", "--hard", "--threshold", "12"},
       [](const Settings& s) { EXPECT_EQ(s.threshold, 12); }},
      {{"a.mp4", "-o", "k.xyz", "--codec", "ffv1", "--quality", "0", "--no-audio", "--overwrite",
        "-q"},
       [](const Settings& s) {
         // "k.xyz" has an extension that is refused on its own further down. Naming the codec
         // makes it acceptable, but an output with no extension at all is refused even then.
         EXPECT_EQ(s.codec, "ffv1");
         // Compares equal only if a value is present, so this also tells a given 0 from no quality
         // at all.
         EXPECT_EQ(s.quality, 0);
         EXPECT_FALSE(s.audio);
         EXPECT_TRUE(s.overwrite);
         // The short form reaches the same field as --quiet in the last row.
         EXPECT_TRUE(s.quiet);
       }},
      // With --codec the encoder is the user's choice, and so is whether it carries alpha.
      {{"a.mp4", "-o", "k.mp4", "--transparent", "--codec", "png"},
       [](const Settings& s) { EXPECT_EQ(s.backdrop, BackdropKind::Transparent); }},
      {{"a.mp4", "--output-dir", "o", "--format", "nut", "--codec", "ffv1"},
       [](const Settings& s) { EXPECT_EQ(s.format, "nut"); }},
      {{"a.mp4", "-o", "k.mp4", "--background", "b.jpg"},
       [](const Settings& s) { EXPECT_EQ(s.fit, Fit::Cover); }},
      {{"a.mp4", "--plate-only", "--save-plate", "p.png"},
       [](const Settings& s) {
         // Needs no -o, since the plate goes to --save-plate. Adding an output is refused below.
         EXPECT_TRUE(s.plateOnly);
         EXPECT_EQ(s.savePlate, "p.png");
       }},
      {{"a.mp4", "-o", "k.mp4", "--background", "b.jpg", "--fit", "contain"},
       [](const Settings& s) { EXPECT_EQ(s.fit, Fit::Contain); }},
      {{"a.mp4", "-o", "k.mp4", "--background-video", "b.mp4", "--fit", "stretch"},
       [](const Settings& s) { EXPECT_EQ(s.fit, Fit::Stretch); }},
      {{"a.mp4", "-o", "p.mkv", "--part", "2/4", "--plate", "p.png"},
       [](const Settings& s) {
         // An ASSERT, because reading through an empty optional below would be undefined. It
         // leaves this check only, and the loop goes on with the next row.
         ASSERT_TRUE(s.part.has_value());
         EXPECT_EQ(s.part->index, 2);
         EXPECT_EQ(s.part->count, 4);
         // A part is kept as index and count, and is not turned into a frame range while parsing.
         EXPECT_FALSE(s.frames.has_value());
       }},
      {{"a.mp4", "-o", "p.mkv", "--frames", "10-19", "--plate", "p.png", "--codec", "mjpeg"},
       [](const Settings& s) {
         ASSERT_TRUE(s.frames.has_value());
         EXPECT_EQ(s.frames->first, 10);
         // Both ends are kept as written, so 10-19 stands for ten frames.
         EXPECT_EQ(s.frames->last, 19);
       }},
      {{"--join", "p1.mkv", "p2.mkv", "-o", "whole.mkv", "--overwrite", "-q"},
       [](const Settings& s) {
         // Joining takes its parts from the positional inputs, in the order given. Overwriting and
         // quiet go with it, while options that would change the keying or the range, such as
         // --threshold and --part, are refused below.
         EXPECT_TRUE(s.join);
         EXPECT_EQ(s.inputs, (Args{"p1.mkv", "p2.mkv"}));
         EXPECT_EQ(s.output, "whole.mkv");
       }},
      {{"a.mp4", "-o", "k.mp4", "--quality", "23", "--quiet"},
       [](const Settings& s) {
         EXPECT_EQ(s.quality, 23);
         EXPECT_TRUE(s.quiet);
       }},
  };
  for (const Accepted& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    try {
      // Parsing and checking share the try block, but it is the parse that is expected to throw if
      // the row is wrongly refused.
      c.check(Parsed(c.args));
    } catch (const UsageError& error) {
      // Turns a refusal into a failure of this row, with the message that explains it, so that the
      // remaining rows still run.
      ADD_FAILURE() << error.what();
    }
  }
}

TEST(RenderOptions, ReadsColoursAsFFmpegNamesThemInBlueGreenRedOrder) {
  // Triples are blue, green, red, as OpenCV keeps them: #ff8000 has red 255, green 128 and blue 0,
  // so it is stored as {0, 128, 255}. The named "Green" is the half-bright one, with 128 and not
  // 255, and upper case makes no difference.
  const std::pair<std::string, cv::Vec3b> cases[] = {
      {"#ff8000", {0, 128, 255}}, {"#FF8000", {0, 128, 255}}, {"0x0000ff", {255, 0, 0}},
      {"white", {255, 255, 255}}, {"Green", {0, 128, 0}},
  };
  for (const auto& [text, colour] : cases) {
    SCOPED_TRACE(text);
    // Both spellings must behave alike. In refusals the message uses --colour even when --color
    // was typed, as the refused table expects.
    for (const char* option : {"--colour", "--color"}) {
      const Settings settings = Parsed({"a.mp4", "-o", "k.mp4", option, text});
      EXPECT_EQ(settings.backdrop, BackdropKind::Colour);
      EXPECT_EQ(settings.colour, colour);
    }
  }
}

// A command line and the fragments its message must contain, in any order. Fragments are used
// instead of whole messages so that the wording can change while the useful parts stay.
struct Refused {
  Args args;
  std::vector<std::string> named;  // what the message must quote: the option, the bad value
};

// The values sit inside « », so a row asks for the user's own text and not for a number that
// happens to be in the sentence. Rows sit right beside accepted values where a limit matters:
// threshold 256 is one above the accepted 255, and part 5/4 is one past the last. KnownFormats()
// and AlphaFormats() are called rather than copied, so those rows follow the supported formats.
// The space in "--plate " keeps --plate-frames from standing in for it.
TEST(RenderOptions, RefusesBadUsageNamingTheOptionAndTheValueInSpanish) {
  const Refused cases[] = {
      {{"-o", "k.mp4"}, {"entrada"}},
      {{"a.mp4"}, {"-o", "--output-dir"}},
      {{"a.mp4", "-o", "k.mp4", "--output-dir", "out"}, {"-o", "--output-dir", "«k.mp4»"}},
      {{"a.mp4", "-o", "-", "--codec", "ffv1"}, {"«-o -»", "--codec"}},
      {{"a.mp4", "-o", "-", "--transparent"}, {"transparencia"}},
      {{"--camera", "a.mp4", "-o", "-"}, {"--camera", "«a.mp4»"}},
      {{"--camera", "uno", "-o", "-"}, {"--camera", "«uno»"}},
      {{"--camera", "--size", "big", "-o", "-"}, {"--size", "«big»"}},
      {{"--camera", "--fps", "0", "-o", "-"}, {"--fps", "«0»"}},
      {{"--camera", "--plate-seconds", "x", "-o", "-"}, {"--plate-seconds", "«x»"}},
      {{"--camera", "--plate-frames", "0-9", "-o", "-"}, {"--plate-frames"}},
      {{"--camera", "--output-dir", "out"}, {"--camera", "-o"}},
      {{"a.mp4", "-o", "k.mp4", "--size", "640x480"}, {"--size", "--camera"}},
      {{"a.mp4", "-o", "k.mp4", "--hard", "--softness", "5"}, {"--hard", "--softness"}},
      {{"a.mp4", "-o", "k.mp4", "--hard", "--shadows", "remove"}, {"--hard", "--shadows"}},
      {{"a.mp4", "-o", "k.mp4", "--hard", "--no-exposure"}, {"--hard", "--no-exposure"}},
      {{"a.mp4", "-o", "k.mp4", "--hard", "--adapt"}, {"--hard", "--adapt"}},
      {{"a.mp4", "-o", "k.mp4", "--hard", "--notches", "1"}, {"--hard", "--notches"}},
      {{"a.mp4", "-o", "k.mp4", "--solve-edges", "--refine", "0"}, {"--solve-edges", "--refine 0"}},
      {{"a.mp4", "-o", "k.mp4", "--solve-edges", "--no-solve-edges"},
       {"--solve-edges", "--no-solve-edges"}},
      {{"a.mp4", "-o", "k.mp4", "--shadows", "quitar"}, {"--shadows", "«quitar»"}},
      {{"a.mp4", "-o", "k.mp4", "--softness", "300"}, {"--softness", "«300»"}},
      {{"a.mp4", "-o", "k.mp4", "--refine", "x"}, {"--refine", "«x»"}},
      {{"a.mp4", "-o", "k.mp4", "--noise-aware", "--no-noise-aware"}, {"--no-noise-aware"}},
      {{"a.mp4", "b.mp4", "-o", "k.mp4"}, {"--output-dir", "«k.mp4»"}},
      {{"a.mp4", "-o", "k.mp4", "--format", "webm"}, {"--format", "«k.mp4»"}},
      {{"a.mp4", "--output-dir", "out", "--format", "."}, {"--format", "«.»"}},
      {{"a.mp4", "-o", "k.mp4", "--threshold", "256"}, {"umbral", "«256»"}},
      {{"a.mp4", "-o", "k.mp4", "--threshold", "-1"}, {"umbral", "«-1»"}},
      {{"a.mp4", "-o", "k.mp4", "--threshold", "12.5"}, {"umbral", "«12.5»"}},
      {{"a.mp4", "-o", "k.mp4", "--threshold", "99999999999"}, {"umbral", "«99999999999»"}},
      {{"a.mp4", "-o", "k.mp4", "--quality", "-3"}, {"calidad", "«-3»"}},
      {{"a.mp4", "-o", "k.mp4", "--quality", "alta"}, {"calidad", "«alta»"}},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "50-10"}, {"--plate-frames", "«50-10»"}},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "10"}, {"--plate-frames", "«10»"}},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "-1-4"}, {"--plate-frames", "«-1-4»"}},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "a-b"}, {"--plate-frames", "«a-b»"}},
      {{"a.mp4", "-o", "k.mp4", "--plate-frames", "0:03-0:01"}, {"--plate-frames", "«0:03-0:01»"}},
      {{"a.mp4", "--preview", "1", "-o", "k.mp4"}, {"--preview", ".png", "«k.mp4»"}},
      {{"a.mp4", "--preview", "1", "-o", "f/%03d.png"}, {"--preview", "«f/%03d.png»"}},
      {{"a.mp4", "--preview", "1", "-o", "p.png", "--start", "2"}, {"--preview", "--start"}},
      {{"a.mp4", "--preview", "1", "--plate-only", "--save-plate", "p.png"}, {"--plate-only"}},
      {{"a.mp4", "-o", "k.mp4", "--start", "x"}, {"--start", "«x»", "MM:SS"}},
      {{"a.mp4", "-o", "k.mp4", "--start", "-1"}, {"--start", "«-1»"}},
      {{"a.mp4", "-o", "k.mp4", "--start", "5", "--to", "0:04"}, {"--to", "--start", "«0:04»"}},
      {{"a.mp4", "-o", "k.mp4", "--to", "5", "--duration", "1"}, {"--to", "--duration"}},
      {{"a.mp4", "-o", "k.mp4", "--duration", "0"}, {"--duration", "«0»"}},
      {{"--camera", "-o", "-", "--start", "1"}, {"--start"}},
      {{"a.mp4", "-o", "k.mp4", "--plate", "p.png", "--plate-frames", "0-9"},
       {"--plate ", "--plate-frames", "«p.png»"}},
      {{"a.mp4", "-o", "k.mp4", "--background", "b.jpg", "--colour", "red"},
       {"--background", "--colour"}},
      {{"a.mp4", "-o", "k.webm", "--background-video", "v.mp4", "--transparent"},
       {"--background-video", "--transparent"}},
      {{"a.mp4", "-o", "k.webm", "--matte", "--transparent"}, {"--matte", "--transparent"}},
      {{"a.mp4", "-o", "k.mp4", "--matte", "--background", "b.jpg"}, {"--matte", "--background"}},
      {{"a.mp4", "-o", "k.mp4", "--colour", "notacolour"}, {"--colour", "«notacolour»"}},
      {{"a.mp4", "-o", "k.mp4", "--color", "#12345"}, {"--colour", "«#12345»"}},
      {{"a.mp4", "-o", "k.mp4", "--fit", "round"}, {"--fit", "cover", "«round»"}},
      {{"a.mp4", "-o", "k.mp4", "--codec", "nonesuch"}, {"«nonesuch»", "ffmpeg -encoders"}},
      {{"a.mp4", "-o", "keyed/"}, {"«keyed/» es una carpeta", "--output-dir «keyed/»"}},
      {{"a.mp4", "--plate-only"}, {"--plate-only", "--save-plate"}},
      {{"a.mp4", "--plate-only", "--save-plate", "p.png", "-o", "k.mp4"},
       {"--plate-only", "sobra"}},
      {{"a.mp4", "b.mp4", "--plate-only", "--save-plate", "p.png"}, {"--plate-only", "hay 2"}},
      {{"a.mp4", "-o", "."}, {"«.» es una carpeta", "--output-dir «.»"}},
      {{"a.mp4", "-o", "k.mp4", "--codec", "aac"}, {"«aac»"}},
      {{"a.mp4", "-o", "k.mp4", "--quality", "500"}, {"--quality", "libx264", "0", "51", "«500»"}},
      {{"a.mp4", "-o", "k.avi", "--quality", "0"}, {"--quality", "mjpeg", "1", "31", "«0»"}},
      {{"a.mp4", "-o", "k.xyz"}, {"«k.xyz»", KnownFormats(), "--codec"}},
      {{"a.mp4", "-o", "k"}, {"«k»", KnownFormats()}},
      {{"a.mp4", "--output-dir", "out", "--format", "xyz"}, {"--format", "«xyz»", KnownFormats()}},
      {{"a.mp4", "-o", "k", "--codec", "libx264"}, {"«k»"}},
      // A codec the container cannot carry, refused before any frame is read.
      {{"a.mp4", "-o", "k.webm", "--codec", "libx264"},
       {"«k.webm»", "libx264", "--codec libvpx-vp9", ".mkv"}},
      {{"a.mp4", "-o", "k.mp4", "--codec", "prores_ks"},
       {"«k.mp4»", "prores_ks", "--codec libx264"}},
      {{"a.mp4", "--output-dir", "out", "--format", "webm", "--codec", "mjpeg"},
       {"--format «webm»", "mjpeg"}},
      {{"a.mp4", "-o", "k.mp4", "--transparent"}, {"«k.mp4»", AlphaFormats()}},
      {{"a.mp4", "--output-dir", "out", "--transparent", "--format", "avi"},
       {"«avi»", AlphaFormats()}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--frames", "9-3"}, {"--frames", "«9-3»"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--frames", "3"}, {"--frames", "«3»", "0-249"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--frames", "0:01-0:02"},
       {"--frames", "«0:01-0:02»"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--part", "0/4"}, {"--part", "«0/4»", "2/4"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--part", "5/4"}, {"--part", "«5/4»"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--part", "2"}, {"--part", "«2»"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--part", "1/2", "--frames", "0-9"},
       {"--part", "--frames"}},
      // Every part must key against one plate, made once from the whole clip.
      {{"a.mp4", "-o", "p.mkv", "--part", "1/2"},
       {"--plate-only --save-plate", "--plate placa.png"}},
      {{"a.mp4", "-o", "p.mkv", "--frames", "0-9", "--plate-frames", "0-4"},
       {"--plate placa.png", "--frames"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--part", "1/2", "--adapt"},
       {"--adapt", "--part"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--part", "1/2", "--realtime"},
       {"--realtime", "--part"}},
      {{"--camera", "-o", "p.mkv", "--plate", "p.png", "--part", "1/2"}, {"--camera", "--part"}},
      {{"a.mp4", "-o", "p.mkv", "--plate", "p.png", "--part", "1/2", "--start", "3"},
       {"--part", "--start"}},
      {{"a.mp4", "-o", "p.mp4", "--plate", "p.png", "--part", "1/2"},
       {"--part", ".mkv", "«p.mp4»"}},
      {{"a.mp4", "-o", "-", "--plate", "p.png", "--frames", "0-9"}, {"--frames", ".mkv", "«-»"}},
      {{"--join", "-o", "whole.mkv"}, {"--join", "partes"}},
      {{"--join", "p1.mkv", "p2.mkv"}, {"--join", "-o"}},
      {{"--join", "p1.mkv", "p2.mkv", "-o", "whole.mp4"}, {"--join", ".mkv"}},
      {{"--join", "p1.mkv", "-o", "whole.mkv", "--threshold", "40"}, {"--join", "--threshold"}},
      {{"--join", "p1.mkv", "-o", "whole.mkv", "--part", "1/2"}, {"--join", "--part"}},
      // What CLI11 finds wrong, reworded.
      {{"a.mp4", "-o", "k.mp4", "--treshold", "40"},
       {"«--treshold»", "¿quería decir --threshold?"}},
      {{"a.mp4", "-o", "k.mp4", "--backgroud", "b.jpg"}, {"«--backgroud»", "--background?"}},
      {{"a.mp4", "-o", "k.mp4", "--colour-of-the-sky"}, {"«--colour-of-the-sky»."}},
      {{"a.mp4", "-o", "k.mp4", "-x"}, {"«-x»"}},
      {{"a.mp4", "-o", "k.mp4", "--threshold"}, {"--threshold"}},
      {{"a.mp4", "-o"}, {"-o"}},
      {{"a.mp4", "-o", "k.mp4", "--background", "--quiet"}, {"--background"}},
      {{"a.mp4", "-o", "k.mp4", "--save-plate", ""}, {"--save-plate"}},
      {{"a.mp4", "-o", "k.mp4", "--quiet=maybe"}, {"--quiet", "«maybe»"}},
  };
  // CLI11's own wording, which must not reach the user.
  static const std::regex english(R"(required|expected|convert|argument|allowed)",
                                  std::regex::icase);
  for (const Refused& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    try {
      // The result is dropped on purpose, as the only thing wanted from this call is the
      // exception.
      ParseOptions(c.args);
      // Records that no exception came and lets the loop go on to the next row.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& error) {
      const std::string message = error.what();
      // Each fragment is looked for separately, and a missing one prints the full message.
      for (const std::string& part : c.named)
        EXPECT_NE(message.find(part), std::string::npos) << message;
      // This is a search for parts of words, ignoring case, so Spanish words that contain an
      // English one are caught as well: "argumento" holds "argument" and "convertir" holds
      // "convert". A new message has to avoid them.
      EXPECT_FALSE(std::regex_search(message, english)) << message;
    }
  }
}

// main decides what to print and where; FFmpeg's colour parser would otherwise log on its own.
TEST(RenderOptions, PrintsNothingItself) {
  // Covers a refused value, the two requests for text and an unknown option, so the silence holds
  // on both the throwing and the returning paths.
  for (const Args& args : {Args{"a.mp4", "-o", "k.mp4", "--colour", "notacolour"}, Args{"--help"},
                           Args{"--version"}, Args{"a.mp4", "--bogus"}}) {
    SCOPED_TRACE(Joined(args));
    // The capture works on the output streams of the whole process, which includes what a C
    // library such as FFmpeg writes to stderr.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
      // Whether it throws is of no interest here. The empty catch makes sure the code below is
      // reached and the captures are closed.
      ParseOptions(args);
    } catch (const UsageError&) {
    }
    // Reading the text also ends the capture. Both must be read before the next round, because
    // GoogleTest does not allow a second capture of the same stream to start while one is open.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

TEST(RenderOptions, HelpIsSpanishAndShowsUsageExamplesAndExitStatuses) {
  // In the third list the unknown option comes first, yet help must win over the error it would
  // otherwise cause.
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"a.mp4", "--bogus", "--help"}}) {
    SCOPED_TRACE(Joined(args));
    const std::string help = ParseOptions(args).textToPrint;

    // Searching backwards from position 0 can match at the very start only, so this checks that
    // the help begins with the usage line.
    EXPECT_EQ(help.rfind("Uso: fondilux-render ENTRADA...", 0), 0u) << help;
    // The trailing space in "--plate " and "--background " matters: without it, --plate-frames and
    // --background-video would satisfy the check by themselves.
    for (const char* option : {"-o,--output",
                               "--output-dir",
                               "--format",
                               "--start",
                               "--to",
                               "--duration",
                               "--plate ",
                               "--plate-frames",
                               "--save-plate",
                               "--frames",
                               "--part",
                               "--join",
                               "--background ",
                               "--background-video",
                               "--colour,--color",
                               "--transparent",
                               "--threshold",
                               "--matte",
                               "--codec",
                               "--quality",
                               "--no-audio",
                               "--overwrite",
                               "-q,--quiet",
                               "--version",
                               "-h,--help"}) {
      EXPECT_NE(help.find(option), std::string::npos) << option;
    }
    // These are regular expressions, hence the escaped dots and braces. The looser ones ask for an
    // example of a kind, whatever its file names are.
    for (const char* example :
         {R"(fondilux-render clip\.mp4 -o keyed\.mp4 --background beach\.jpg)",
          R"(fondilux-render .*\.webm .*--transparent)",
          R"(fondilux-render .*\.mov .*--transparent)", R"(fondilux-render .*--matte)",
          R"(fondilux-render .*--output-dir)",
          R"(parallel fondilux-render \{\} -o \{\.\}-keyed\.mkv ::: \*\.mp4)"}) {
      // The example must begin its own indented line, so a mention in running text does not count.
      EXPECT_TRUE(std::regex_search(help, std::regex("\n +" + std::string(example)))) << example;
    }
    // Built from the constants, so a status whose number changes must change in the help too. Each
    // needs a line of its own with some description after the number.
    for (int status : {ExitDone, ExitInputFailed, ExitBadUsage, ExitOutputFailed, ExitInternalFault,
                       ExitInterrupted}) {
      EXPECT_TRUE(std::regex_search(help, std::regex("\n  " + std::to_string(status) + " +\\S")))
          << status;
    }
    // Looked for anywhere in the text, unlike the statuses above, which need their own line.
    EXPECT_NE(help.find("143"), std::string::npos);
    // Headings and placeholders that CLI11 writes by default. This search minds upper and lower
    // case, so it is aimed at those exact forms.
    EXPECT_FALSE(std::regex_search(help, std::regex("OPTIONS|Usage|Print this|TEXT")));

    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
      // Counts characters and not bytes, since accented letters take more than one byte in UTF-8.
      // Continuation bytes have the top bits 10 and are skipped: "ó" is 0xC3 0xB3, where 0xC3 is
      // counted and 0xB3 & 0xC0 = 0x80 is not.
      const auto characters = std::count_if(line.begin(), line.end(),
                                            [](unsigned char c) { return (c & 0xC0) != 0x80; });
      // Exactly 80 is still allowed. A longer line is printed with the failure.
      EXPECT_LE(characters, 80) << line;
    }
  }
}

// The expected text takes the version from the same macro, so a new version needs no change here.
// The final newline is part of the text.
TEST(RenderOptions, VersionPrintsTheProgramAndItsVersion) {
  EXPECT_EQ(ParseOptions({"--version"}).textToPrint,
            std::string("fondilux-render ") + FONDILUX_VERSION + "\n");
}

}  // namespace

// The real fondilux-render on clips the tests make, inspected with ffmpeg and ffprobe.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "keying/Keying.h"
#include "support/Commands.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace fs = std::filesystem;

namespace {

const std::string Render = FONDILUX_RENDER;
// Tests that pass --hard without --threshold compute the expected key with this value, so it must
// equal the program's default for that key.
constexpr int Threshold = 30;
// Both sides are even, so the mask test can halve them exactly.
const cv::Size Size(40, 24);

CommandResult RunRender(const std::string& arguments) {
  return RunShell(Checked(Render) + " " + arguments);
}

// A textured still scene and a full-height bar sweeping across it: every pixel is covered in
// fewer than half of the frames, so the median of all of them is the scene.
cv::Mat Scene() {
  cv::Mat scene(Size, CV_8UC3);
  // The fixed seed makes every call return the same picture; tests call this again to get the
  // plate and the expected result.
  cv::RNG rng(11);
  // The upper bound is exclusive, so values run from 40 to 199: adding the threshold of 30 cannot
  // saturate, and the bar's green of 250 differs from the scene by at least 51.
  rng.fill(scene, cv::RNG::UNIFORM, 40, 200);
  return scene;
}

std::vector<cv::Mat> Crossing(int count) {
  const cv::Mat scene = Scene();
  std::vector<cv::Mat> frames;
  // The bar is 6 pixels wide, moves 4 a frame and starts again after 10 frames. At i = 9 it begins
  // at column 36 and is cut to 4 pixels to stay inside the frame.
  for (int i = 0; i < count; ++i) {
    cv::Mat frame = scene.clone();
    frame(cv::Rect((i * 4) % Size.width, 0, std::min(6, Size.width - (i * 4) % Size.width),
                   Size.height))
        .setTo(cv::Scalar(10 + 12 * i, 250, 5));
    // Now and then a change no greater than the threshold, which must come out as background.
    if (i % 3 == 1) frame.row(2) += cv::Scalar(Threshold, 0, 0);
    frames.push_back(frame);
  }
  return frames;
}

cv::Mat Picture(cv::Scalar colour) {
  cv::Mat picture(Size, CV_8UC3, colour);
  // The diagonal makes the picture differ from place to place, so a shifted or mirrored backdrop
  // would not pass as the right one.
  cv::line(picture, {0, 0}, {Size.width - 1, Size.height - 1}, cv::Scalar(255, 255, 255));
  return picture;
}

std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  // Names alone are kept, folders included. The order in which a directory is listed is
  // unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
  std::sort(files.begin(), files.end());
  return files;
}

std::string Md5OfSound(const std::string& path) {
  // With -c copy the hash covers the encoded packets, so two files match when the sound was copied
  // and not encoded again.
  return RunShell("ffmpeg -v error -i " + Quoted(path) + " -map 0:a -c copy -f md5 -").out;
}

class RenderTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, and so a new folder. The tests use bare file
  // names in it and can list exactly what a run left behind.
  ScratchFolder folder_;
};

TEST_F(RenderTest, AutoPlateRecoversTheSceneUnderPassersBy) {
  // In 20 frames the bar passes twice and covers any one column in at most 4 of them.
  WriteClip("clip.mkv", Crossing(20));

  const CommandResult run = RunRender("clip.mkv -o out.mkv --save-plate plate.png --quiet");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(SameImage(cv::imread("plate.png"), Scene()));
}

// A textured box that never keeps quite still, over a textured scene: in view from firstFrame on.
std::vector<cv::Mat> SubjectWhoStays(const cv::Mat& scene, int count, int firstFrame) {
  // The texture is 6 pixels wider than the 24 shown, so the window can slide by i % 3 pixels and
  // the box changes from frame to frame.
  cv::RNG rng(17);
  const cv::Mat texture = RandomPicture({30, 24}, rng);
  std::vector<cv::Mat> frames;
  for (int i = 0; i < count; ++i) {
    cv::Mat frame = scene.clone();
    if (i >= firstFrame)
      texture(cv::Rect(i % 3, 0, 24, 24)).copyTo(frame(cv::Rect(36, 12, 24, 24)));
    frames.push_back(frame);
  }
  return frames;
}

TEST_F(RenderTest, AutoPlateFindsTheSceneBehindASubjectWhoStaysOrWarnsWhereItNeverLeaves) {
  struct Case {
    std::string name;
    int firstFrame;
    bool sceneFound;
  };
  // With firstFrame 6 of 60, the subject fills 54 frames. A plain median over the clip would give
  // the subject there, so the scene has to be found from the 6 empty frames.
  const std::vector<Case> cases = {{"in view 90% after an empty opening", 6, true},
                                   {"never leaves", 0, false}};
  cv::RNG rng(13);
  const cv::Mat scene = RandomPicture({96, 48}, rng);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteClip("clip.mkv", SubjectWhoStays(scene, 60, c.firstFrame));

    const CommandResult run =
        RunRender("clip.mkv -o out.mkv --save-plate plate.png --overwrite --quiet");

    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(SameImage(cv::imread("plate.png"), scene), c.sceneFound);
    if (c.sceneFound) {
      EXPECT_EQ(run.err, "");
    } else {
      // The warning must come through although the run is quiet, and it must name the option that
      // helps.
      EXPECT_NE(run.err.find("ningún fotograma muestra la escena quieta"), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find("--plate-frames"), std::string::npos) << run.err;
    }
  }
}

// Keying later with the saved plate gives what the automatic plate gives: its noise map, which
// keeps a patch of sensor noise above the threshold out of the key, comes with it.
TEST_F(RenderTest, PlateOnlySavesThePlateToLookAtAndKeyWithLater) {
  std::vector<cv::Mat> frames = Crossing(20);
  cv::RNG rng(23);
  const cv::Rect noisy(20, 6, 16, 12);
  for (cv::Mat& frame : frames) {
    // Signed 16-bit values, because the noise runs from -15 to 15.
    cv::Mat noise(noisy.size(), CV_16SC3);
    rng.fill(noise, cv::RNG::UNIFORM, -15, 16);
    // The sum is stored as 8-bit again, saturated at 0 and 255.
    cv::add(frame(noisy), noise, frame(noisy), cv::noArray(), CV_8UC3);
  }
  WriteClip("clip.mkv", frames);

  const CommandResult run = RunRender("clip.mkv --plate-only --save-plate plate.png --quiet");

  ASSERT_EQ(run.status, 0) << run.err;
  cv::Mat plate = cv::imread("plate.png"), scene = Scene();
  ASSERT_EQ(plate.size(), Size);
  // Under noise the plate can't equal the scene exactly, so the patch is blanked in both before
  // they are compared.
  plate(noisy).setTo(0);
  scene(noisy).setTo(0);
  EXPECT_TRUE(SameImage(plate, scene));
  EXPECT_EQ(FilesIn("."), (std::vector<fs::path>{"clip.mkv", "plate-noise.png", "plate.png"}));

  // Threshold 10 is below the noise's reach of 15, and the cleaning steps are off, so a saved
  // plate that came without its noise map would give a visibly different matte.
  const std::string key = " --matte --threshold 10 --despeckle 0 --refine 0 --quiet";
  const CommandResult automatic = RunRender("clip.mkv -o auto.mkv" + key);
  const CommandResult saved = RunRender("clip.mkv -o saved.mkv --plate plate.png" + key);
  ASSERT_EQ(automatic.status, 0) << automatic.err;
  ASSERT_EQ(saved.status, 0) << saved.err;
  const std::vector<cv::Mat> expected = DecodeFrames("auto.mkv", Size);
  const std::vector<cv::Mat> got = DecodeFrames("saved.mkv", Size);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(SameImage(got[i], expected[i])) << i;
}

TEST_F(RenderTest, PlateFramesGiveTheWindowProgramsModel) {
  const std::vector<cv::Mat> frames = Crossing(12);
  WriteClip("clip.mkv", frames);

  const CommandResult run =
      RunRender("clip.mkv -o out.mkv --plate-frames 3-8 --save-plate plate.png --quiet");

  ASSERT_EQ(run.status, 0) << run.err;
  ImagePtr model = MakeImage(Size.width, Size.height, cv::Scalar::all(0));
  int samples = 0;
  // Both ends of --plate-frames count: 3-8 is six frames, numbered from 0.
  for (int i = 3; i <= 8; ++i) {
    // This header shares the pixels of frames[i] without copying them.
    IplImage frame = cvIplImage(frames[i]);
    // samples is handed on from call to call, so the model is built up frame by frame in clip
    // order.
    AccumulateModel(model.get(), &frame, samples);
  }
  EXPECT_TRUE(SameImage(cv::imread("plate.png"), AsMat(model.get())));
}

TEST_F(RenderTest, CompositeIsExactAndKeepsEveryTimestampAndTheSound) {
  const std::vector<cv::Mat> frames = Crossing(8);
  // The gaps vary from 0.05 to 0.7 s, so an output written at a constant rate would fail the
  // comparison of times.
  WriteClip("clip.mkv", frames, {10, {0.0, 0.1, 0.15, 0.4, 0.45, 0.5, 1.2, 1.25}, "flac"});
  cv::imwrite("scene.png", Scene());
  const cv::Mat backdrop = Picture(cv::Scalar(200, 40, 90));
  cv::imwrite("backdrop.png", backdrop);

  // FFV1 is lossless, which is what allows the pixels to be compared for equality.
  const CommandResult run = RunRender(
      "clip.mkv -o out.mkv --plate scene.png --background backdrop.png --codec ffv1 --hard -q");

  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<cv::Mat> written = DecodeFrames("out.mkv", Size);
  ASSERT_EQ(written.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    EXPECT_TRUE(SameImage(written[i], ExpectedOutput(frames[i], Scene(), backdrop, Threshold)));
  }
  EXPECT_EQ(FrameTimes("out.mkv"), FrameTimes("clip.mkv"));
  // If ffmpeg failed on both files, the two hashes would be equal empty strings; this rules that
  // out.
  EXPECT_FALSE(Md5OfSound("clip.mkv").empty());
  EXPECT_EQ(Md5OfSound("out.mkv"), Md5OfSound("clip.mkv"));
}

// Seconds of sound in a file, as ffmpeg decodes it.
double SoundSeconds(const std::string& path) {
  constexpr int Rate = 8000;
  const std::string bytes = RunShell("ffmpeg -v error -i " + Quoted(path) +
                                     " -map 0:a -f s16le -ac 1 -ar " + std::to_string(Rate) + " -")
                                .out;
  // One channel of 16-bit samples is 2 bytes a sample: 0.7 s gives 11200 bytes, and 11200 / 2 /
  // 8000 is 0.7 again.
  return bytes.size() / 2.0 / Rate;
}

TEST_F(RenderTest, StartAndToKeyOnlyTheFramesBetweenWithTheSoundCutToMatch) {
  struct Case {
    std::string span;
    int first;  // the first frame written, and the one after the last
    int end;
  };
  // At 10 frames a second, 0.5 s is frame 5 and 1.2 s is frame 12, which is already outside: the
  // start is included and the end is not. A duration counts from the start, so 0.5 + 0.7 gives the
  // same span, and without --to the span runs to the clip's last frame, 19.
  const Case cases[] = {{"--start 0.5 --to 1.2", 5, 12},
                        {"--start 0:00.5 --duration 0.7", 5, 12},
                        {"--to 0:00:00.300", 0, 3},
                        {"--start 1.5", 15, 20}};
  const std::vector<cv::Mat> frames = Crossing(20);
  WriteClip("clip.mkv", frames, {10, {}, "pcm_s16le"});
  cv::imwrite("scene.png", Scene());
  const cv::Mat backdrop = Picture(cv::Scalar(200, 40, 90));
  cv::imwrite("backdrop.png", backdrop);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.span);

    const CommandResult run = RunRender(
        "clip.mkv -o out.mkv --plate scene.png --background backdrop.png --codec ffv1 "
        "--hard --overwrite -q " +
        c.span);

    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<cv::Mat> written = DecodeFrames("out.mkv", Size);
    // Checked before the loop, which indexes written by position in the span.
    ASSERT_EQ(written.size(), static_cast<size_t>(c.end - c.first));
    for (int i = c.first; i < c.end; ++i) {
      EXPECT_TRUE(
          SameImage(written[i - c.first], ExpectedOutput(frames[i], Scene(), backdrop, Threshold)))
          << "frame " << i;
    }
    // The output's times start again at zero, wherever in the clip the span began.
    EXPECT_EQ(FrameTimes("out.mkv").front(), "0.000000");
    // Half a frame of slack, as a cut in the sound need not fall exactly on a frame's edge.
    EXPECT_NEAR(SoundSeconds("out.mkv"), (c.end - c.first) / 10.0, 0.05);
  }
}

TEST_F(RenderTest, FrameNumbersTimesAndPictureNumbersCountAlike) {
  WriteClip("clip.mkv", Crossing(12));

  const CommandResult byFrames =
      RunRender("clip.mkv --plate-only --plate-frames 3-8 --save-plate frames.png -q");
  // The same span as times: frame 3 is at 0.3 s and frame 8 at 0.8 s, and the last one is included
  // just as with frame numbers.
  const CommandResult byTimes =
      RunRender("clip.mkv --plate-only --plate-frames 0.3-0:00.8 --save-plate times.png -q");
  fs::create_directory("pictures");
  // Here the end is excluded: --to 0.3 stops before frame 3, so three pictures come out, numbered
  // from 00.
  const CommandResult pictures = RunRender("clip.mkv -o pictures/%02d.png --to 0.3 -q");

  ASSERT_EQ(byFrames.status, 0) << byFrames.err;
  ASSERT_EQ(byTimes.status, 0) << byTimes.err;
  ASSERT_EQ(pictures.status, 0) << pictures.err;
  EXPECT_TRUE(SameImage(cv::imread("times.png"), cv::imread("frames.png")));
  EXPECT_EQ(FilesIn("pictures"), (std::vector<fs::path>{"00.png", "01.png", "02.png"}));
}

// The four tiles of a --preview picture of frames of size: frame, plate, matte, composite.
std::vector<cv::Mat> PreviewTiles(const std::string& path, cv::Size size) {
  const cv::Mat picture = cv::imread(path);
  // A picture that is missing or has the wrong size gives no tiles, so the caller's check of the
  // count fails instead of a cut outside the image.
  if (picture.size() != size * 2) return {};
  std::vector<cv::Mat> tiles;
  for (const cv::Point corner : {cv::Point(0, 0), cv::Point(size.width, 0),
                                 cv::Point(0, size.height), cv::Point(size.width, size.height)}) {
    tiles.push_back(picture(cv::Rect(corner, size)).clone());
  }
  return tiles;
}

TEST_F(RenderTest, PreviewShowsTheFrameThePlateTheMatteAndTheRendersOwnFrameAtTheTime) {
  cv::RNG rng(13);
  const cv::Mat scene = RandomPicture({96, 48}, rng);
  struct Case {
    std::string name;
    std::vector<cv::Mat> frames;
    // The two clips differ in size, so each case takes its size from its own frames.
    bool plateUnsure;  // part of the scene never seen empty, marked on the plate's tile
  };
  const Case cases[] = {{"passers-by", Crossing(20), false},
                        {"a subject who never leaves", SubjectWhoStays(scene, 40, 0), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const cv::Size size = c.frames[0].size();
    WriteClip("clip.mkv", c.frames);
    cv::imwrite("backdrop.png", cv::Mat(size, CV_8UC3, cv::Scalar(200, 40, 90)));

    // The render saves its automatic plate so that the preview's plate tile, learnt in a separate
    // run, can be compared with it.
    const CommandResult render = RunRender(
        "clip.mkv -o out.mkv --background backdrop.png --codec ffv1 --save-plate plate.png "
        "--overwrite -q");
    // A separate run for the matte, with the same key settings as the other two, to compare with
    // the third tile.
    const CommandResult matte =
        RunRender("clip.mkv -o matte.mkv --matte --codec ffv1 --overwrite -q");
    const CommandResult preview =
        RunRender("clip.mkv --preview 0.7 -o preview.png --background backdrop.png --overwrite -q");

    ASSERT_EQ(render.status, 0) << render.err;
    ASSERT_EQ(matte.status, 0) << matte.err;
    ASSERT_EQ(preview.status, 0) << preview.err;
    const std::vector<cv::Mat> tiles = PreviewTiles("preview.png", size);
    ASSERT_EQ(tiles.size(), 4u);
    // 0.7 s at 10 frames a second is frame 7.
    EXPECT_TRUE(SameImage(tiles[0], c.frames[7]));
    // Two truth values are compared: where the plate is sure the tile must equal the saved plate,
    // and where it is unsure the marking must make the tile differ.
    EXPECT_NE(SameImage(tiles[1], cv::imread("plate.png")), c.plateUnsure);
    EXPECT_TRUE(SameImage(tiles[2], DecodeFrames("matte.mkv", size)[7]));
    // The preview keys a single frame, yet it must match what the full render wrote for that
    // frame.
    EXPECT_TRUE(SameImage(tiles[3], DecodeFrames("out.mkv", size)[7]));
  }
}

// A plate that may carry a subject is said, with its share of the frame and the remedy, and the
// preview marks it on the plate's tile; a plate that is the scene passes in silence.
TEST_F(RenderTest, APlateThatMayCarryASubjectIsSaidWithItsShareAndTheRemedy) {
  struct Case {
    std::string name, plate;
    std::string said;  // empty: nothing said
    bool marked;       // on the preview's plate tile
  };
  cv::RNG rng(29);
  // Being warned and being marked are separate: the plate of another scene is warned about, but
  // nothing on its tile is marked.
  const Case cases[] = {
      {"frames the bar crosses", "--plate-frames 0-11", "algo se movió", true},
      {"the empty opening's frames", "--plate-frames 0-4", "", false},
      {"a picture of another scene", "--plate other.png", "deja como figura", false},
      {"a picture of this scene", "--plate scene.png", "", false},
  };
  // Five frames of the empty scene, then the bar.
  std::vector<cv::Mat> frames(5, Scene());
  // The bar's frames start at index 5, so the range 0-4 is the bare scene while 0-11 takes in
  // seven frames with the bar.
  for (const cv::Mat& frame : Crossing(15)) frames.push_back(frame);
  WriteClip("clip.mkv", frames);
  cv::imwrite("scene.png", Scene());
  cv::imwrite("other.png", RandomPicture(Size, rng));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);

    const CommandResult run = RunRender("clip.mkv -o out.mkv --overwrite -q " + c.plate);
    const CommandResult preview =
        RunRender("clip.mkv --preview 0 -o preview.png --overwrite -q " + c.plate);

    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(preview.status, 0) << preview.err;
    // A plate that raises no doubt must leave the error output empty, not merely free of this
    // warning.
    if (c.said.empty()) {
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("% del"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find("--plate ARCHIVO"), std::string::npos) << run.err;
    }
    const std::vector<cv::Mat> tiles = PreviewTiles("preview.png", Size);
    ASSERT_EQ(tiles.size(), 4u);
    cv::Mat red;
    // Colours are in blue, green, red order: this picks out nearly pure red, which the scene's
    // values of 40 to 199 cannot reach.
    cv::inRange(tiles[1], cv::Scalar(0, 0, 250), cv::Scalar(5, 5, 255), red);
    EXPECT_EQ(cv::countNonZero(red) > 0, c.marked);
  }
}

TEST_F(RenderTest, APictureAsTheInputIsKeyedOnlyAgainstAPlateGiven) {
  cv::Mat photo = Scene();
  // The bar covers columns 10 to 15, so of the pixels read below column 12 is the subject and
  // column 30 the scene.
  photo(cv::Rect(10, 0, 6, Size.height)).setTo(cv::Scalar(10, 250, 5));
  cv::imwrite("photo.png", photo);
  cv::imwrite("scene.png", Scene());

  const CommandResult learnt = RunRender("photo.png -o out.mkv -q");
  // A plate learnt from one frame would be that frame itself, so the run must refuse, name the
  // remedy and write nothing.
  EXPECT_EQ(learnt.status, 1);
  EXPECT_NE(learnt.err.find("un solo fotograma"), std::string::npos) << learnt.err;
  EXPECT_NE(learnt.err.find("--plate ARCHIVO"), std::string::npos) << learnt.err;
  EXPECT_FALSE(fs::exists("out.mkv"));

  const CommandResult given = RunRender("photo.png -o out.mkv --plate scene.png --codec ffv1 -q");
  ASSERT_EQ(given.status, 0) << given.err;
  const std::vector<cv::Mat> keyed = DecodeFrames("out.mkv", Size);
  ASSERT_EQ(keyed.size(), 1u);
  // The bar stays; the scene around it is the plain red shown by default (within the output's
  // colour conversion).
  EXPECT_LT(cv::norm(cv::Vec3d(keyed[0].at<cv::Vec3b>(12, 12)) - cv::Vec3d(10, 250, 5)), 30);
  // The distance is taken over the three channels together.
  EXPECT_LT(cv::norm(cv::Vec3d(keyed[0].at<cv::Vec3b>(12, 30)) - cv::Vec3d(0, 0, 255)), 30);
}

TEST_F(RenderTest, PreviewOfATimeTheClipDoesNotReachOrCannotReadIsRefusedAndWritesNothing) {
  struct Case {
    std::string time;
    int status;
    std::string said;
  };
  // The clip has 10 frames and lasts 1 s. A time past its end can be told only by reading the clip
  // and gives status 1; a time that can't be parsed, or is negative, is bad usage and gives status
  // 2.
  const Case cases[] = {{"2", 1, "termina antes de --preview 2.000 s"},
                        {"0:00:01.5", 1, "1.500 s"},
                        {"1:x", 2, "--preview espera un tiempo"},
                        {"-1", 2, "«-1»"}};
  WriteClip("clip.mkv", Crossing(10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);

    const CommandResult run = RunRender("clip.mkv -o preview.png --preview " + c.time);

    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists("preview.png"));
  }
}

TEST_F(RenderTest, OneThreadAndManyGiveTheSameFrames) {
  WriteClip("clip.mkv", Crossing(30));

  // With a lossless codec, a difference between the two outputs can come only from the keying and
  // not from the encoder.
  const CommandResult one = RunRender("clip.mkv -o one.mkv --codec ffv1 --threads 1 -q");
  const CommandResult many = RunRender("clip.mkv -o many.mkv --codec ffv1 -q");

  ASSERT_EQ(one.status, 0) << one.err;
  ASSERT_EQ(many.status, 0) << many.err;
  const std::vector<cv::Mat> expected = DecodeFrames("one.mkv", Size);
  const std::vector<cv::Mat> written = DecodeFrames("many.mkv", Size);
  // Both lengths are checked first, because the loop reads the two lists with one index.
  ASSERT_EQ(written.size(), 30u);
  ASSERT_EQ(expected.size(), 30u);
  for (size_t i = 0; i < written.size(); ++i) {
    EXPECT_TRUE(SameImage(written[i], expected[i])) << "frame " << i;
  }
}

TEST_F(RenderTest, TransparentAndMatteCarryTheKey) {
  const std::vector<cv::Mat> frames = Crossing(5);
  WriteClip("clip.mkv", frames);
  cv::imwrite("scene.png", Scene());
  fs::create_directory("alpha");
  fs::create_directory("matte");

  // The program numbers pictures from 0 in the width that the pattern asks for.
  const CommandResult transparent =
      RunRender("clip.mkv -o alpha/%03d.png --plate scene.png --transparent --hard -q");
  const CommandResult matte =
      RunRender("clip.mkv -o matte/%03d.png --plate scene.png --matte --hard -q");

  ASSERT_EQ(transparent.status, 0) << transparent.err;
  ASSERT_EQ(matte.status, 0) << matte.err;
  ASSERT_EQ(FilesIn("alpha").size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const std::string number = std::to_string(i);
    // The same name as %03d makes: i = 4 gives "004.png".
    const std::string name = std::string(3 - number.size(), '0') + number + ".png";
    cv::Mat key;
    // The rule of the hard key: a pixel is kept, at 255, when its largest channel difference is
    // above 30. A difference of exactly 30, as in the brightened row of some frames, is
    // background.
    cv::compare(LargestDifference(frames[i], Scene()), Threshold, key, cv::CMP_GT);
    // Without this flag imread would drop the alpha channel.
    const cv::Mat withAlpha = cv::imread("alpha/" + name, cv::IMREAD_UNCHANGED);
    ASSERT_EQ(withAlpha.type(), CV_8UC4);
    cv::Mat colours, alpha;
    cv::cvtColor(withAlpha, colours, cv::COLOR_BGRA2BGR);
    cv::extractChannel(withAlpha, alpha, 3);
    // The colours are compared over the whole frame, so with the hard key even fully transparent
    // pixels must keep the frame's own colours.
    EXPECT_TRUE(SameImage(colours, frames[i]));
    EXPECT_TRUE(SameImage(alpha, key));
    EXPECT_TRUE(SameImage(cv::imread("matte/" + name, cv::IMREAD_GRAYSCALE), key));
  }
}

// What an editor or ffmpeg makes of the transparent output over a picture is the render's own
// composite over it: the colours carry no share of the old scene where the soft edge is partial.
TEST_F(RenderTest, TransparentFramesLaidOverAPictureByFfmpegAreTheRendersComposite) {
  WriteClip("clip.mkv", Crossing(8));
  cv::imwrite("scene.png", Scene());
  cv::imwrite("backdrop.png", Picture(cv::Scalar(200, 30, 90)));

  const CommandResult transparent =
      RunRender("clip.mkv -o alpha.mkv --codec ffv1 --plate scene.png --transparent -q");
  const CommandResult composite =
      RunRender("clip.mkv -o over.mkv --codec ffv1 --plate scene.png --background backdrop.png -q");
  ASSERT_EQ(transparent.status, 0) << transparent.err;
  ASSERT_EQ(composite.status, 0) << composite.err;
  // The still picture is looped at the clip's rate and shortest=1 ends the result with the keyed
  // clip. Both inputs are blended in RGB, since blending in YUV would add rounding of its own.
  const CommandResult laid = RunShell(
      "ffmpeg -v error -loop 1 -framerate " + std::to_string(ClipOptions().rate) +
      " -i backdrop.png -i alpha.mkv -filter_complex "
      "'[0]format=rgb24[below];[below][1]overlay=format=rgb:shortest=1' -c:v ffv1 laid.mkv");
  ASSERT_EQ(laid.status, 0) << laid.err;

  // The last argument asks for the frames with their alpha as a fourth channel.
  const std::vector<cv::Mat> keyed = DecodeFrames("alpha.mkv", Size, true);
  const std::vector<cv::Mat> expected = DecodeFrames("over.mkv", Size);
  const std::vector<cv::Mat> overlaid = DecodeFrames("laid.mkv", Size);
  ASSERT_EQ(keyed.size(), 8u);
  ASSERT_EQ(expected.size(), 8u);
  ASSERT_EQ(overlaid.size(), 8u);
  int compared = 0;
  for (size_t i = 0; i < keyed.size(); ++i) {
    // Where a colour had to be clamped (a partial alpha over a subject as saturated as the bar),
    // straight alpha cannot carry the composite, and the two part by design.
    cv::Mat alpha, unclamped;
    cv::extractChannel(keyed[i], alpha, 3);
    // Alpha is tested like the colours, so this picks partly transparent pixels whose three
    // colours are also away from 0 and 255. Fully opaque and fully clear pixels are left out.
    cv::inRange(keyed[i], cv::Scalar(1, 1, 1, 1), cv::Scalar(254, 254, 254, 254), unclamped);
    // With an empty selection the norm below is 0 and would pass without comparing anything, so
    // the pixels are counted and checked at the end.
    compared += cv::countNonZero(unclamped);
    cv::Mat difference;
    cv::absdiff(overlaid[i], expected[i], difference);
    // Two levels of slack for the rounding in two separate blends.
    EXPECT_LE(cv::norm(difference, cv::NORM_INF, unclamped), 2) << "frame " << i;
  }
  // The soft edge is there to be laid over.
  EXPECT_GT(compared, 50);
}

// A garbage matte at half the frame's size: its left third black, its middle grey, its right third
// white. The bar crossing the black third goes, the scene in the white third stays, and the grey
// third keys as it would without the mask, in the fused hard composite and in the matte alike.
TEST_F(RenderTest, AMaskSettlesWhatTheKeyFindsInItsBlackAndWhite) {
  const std::vector<cv::Mat> frames = Crossing(10);
  WriteClip("clip.mkv", frames);
  cv::imwrite("scene.png", Scene());
  const cv::Mat backdrop = Picture(cv::Scalar(200, 30, 90));
  cv::imwrite("backdrop.png", backdrop);
  cv::Mat mask(Size / 2, CV_8UC1, cv::Scalar(128));
  // The mask is 20 columns wide, so the black part is columns 0 to 5 and the white part 13 to 19.
  // At full size these become columns 0 to 11 and 26 to 39.
  mask.colRange(0, mask.cols / 3).setTo(0);
  mask.colRange(2 * mask.cols / 3, mask.cols).setTo(255);
  cv::imwrite("mask.png", mask);
  cv::Mat fitted;
  // Nearest neighbour invents no values between black, grey and white, so the comparisons with 0
  // and 255 below stay exact at the borders.
  cv::resize(mask, fitted, Size, 0, 0, cv::INTER_NEAREST);
  fs::create_directory("composite");
  fs::create_directory("matte");

  const std::string common = " --plate scene.png --mask mask.png --hard -q";
  // The composite and the matte are both run, because the mask must act alike whether the key is
  // written out or used directly.
  const CommandResult composite =
      RunRender("clip.mkv -o composite/%03d.png --background backdrop.png" + common);
  const CommandResult matte = RunRender("clip.mkv -o matte/%03d.png --matte" + common);

  ASSERT_EQ(composite.status, 0) << composite.err;
  ASSERT_EQ(matte.status, 0) << matte.err;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const std::string number = std::to_string(i);
    const std::string name = std::string(3 - number.size(), '0') + number + ".png";
    cv::Mat key, expected = ExpectedOutput(frames[i], Scene(), backdrop, Threshold);
    cv::compare(LargestDifference(frames[i], Scene()), Threshold, key, cv::CMP_GT);
    key.setTo(0, fitted == 0);
    key.setTo(255, fitted == 255);
    // The expected composite follows the settled key: the backdrop wherever the mask is black,
    // even under the bar, and the frame wherever it is white, even over plain scene.
    backdrop.copyTo(expected, fitted == 0);
    frames[i].copyTo(expected, fitted == 255);
    EXPECT_TRUE(SameImage(cv::imread("composite/" + name), expected));
    EXPECT_TRUE(SameImage(cv::imread("matte/" + name, cv::IMREAD_GRAYSCALE), key));
  }
}

TEST_F(RenderTest, SoundTheContainerRefusesIsEncodedAgainWithANote) {
  struct Case {
    const char* clip;
    const char* sound;  // the clip's sound codec
    const char* output;
    // A set, because WebM may carry either of two codecs and the choice between them is left open.
    std::set<std::string> encoded;  // what the output's sound may be
  };
  // A camera's .avi names no channel layout for its PCM; MP4 takes FLAC and Opus only as an
  // experiment of FFmpeg's.
  const Case cases[] = {
      {"clip.mkv", "pcm_s16le", "out.webm", {"opus", "vorbis"}},
      {"cam.avi", "pcm_u8", "cam.mp4", {"aac"}},
      {"clip.mkv", "flac", "flac.mp4", {"aac"}},
      {"clip.mkv", "libopus", "opus.mp4", {"aac"}},
      {"clip.mkv", "libopus", "opus.mov", {"aac"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sound) + " into " + c.output);
    // The video is Motion JPEG in each case, so just the sound and the container change.
    WriteClip(c.clip, Crossing(10), {10, {}, c.sound, "-c:v mjpeg -q:v 3"});

    // Run without -q, since the line that is read below is not an error.
    const CommandResult run = RunRender(std::string(c.clip) + " -o " + c.output + " --overwrite");

    ASSERT_EQ(run.status, 0) << run.err;
    const CommandResult probe =
        RunShell("ffprobe -v error -select_streams a -show_entries stream=codec_name -of csv=p=0 " +
                 std::string(c.output));
    // ffprobe prints the codec's name and a newline, so the text is cut at the first line's end
    // before the lookup.
    EXPECT_EQ(c.encoded.count(probe.out.substr(0, probe.out.find('\n'))), 1u) << probe.out;
    // Said in the choice line, before the frames are keyed.
    const std::string choices = run.err.substr(run.err.find("Placa:"));
    // Only the first line from "Placa:" on is searched, so a note that came later would not count.
    EXPECT_NE(choices.substr(0, choices.find('\n')).find("recodificado"), std::string::npos)
        << run.err;
    EXPECT_EQ(DecodedFrames(c.output), 10);
  }
}

TEST_F(RenderTest, DefaultMp4FromAMotionJpegAviHasEveryFrame) {
  WriteClip("clip.mkv", Crossing(15));
  ASSERT_EQ(RunShell("ffmpeg -v error -i clip.mkv -c:v mjpeg -q:v 3 clip.avi").status, 0);

  const CommandResult run = RunRender("clip.avi -o out.mp4 --quiet");

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FrameTimes("out.mp4").size(), 15u);
  // Going from one container and codec to another must cause no warning either.
  EXPECT_EQ(run.err, "");
}

// The bytes of a whole file.
std::string Contents(const std::string& path) {
  // Binary mode, as the markers are searched for in the raw bytes.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The output's name appears twice, inside the arguments and on its own, and the two must agree.
struct ShareCase {
  const char* arguments;
  const char* output;
  const char* stream;  // what ffprobe says of its video
};

// Keys cam.avi into each case's output quietly and checks what players and sites read first.
void ExpectReadyToShare(const ShareCase& c) {
  SCOPED_TRACE(c.arguments);

  const CommandResult run = RunRender("cam.avi -q " + std::string(c.arguments));

  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "") << "-q, and still the encoder spoke";
  const CommandResult probe = RunShell(
      "ffprobe -v error -select_streams v -show_entries "
      "stream=codec_name,codec_tag_string,pix_fmt,color_range -of csv=p=0 " +
      std::string(c.output));
  EXPECT_EQ(probe.out, std::string(c.stream) + "\n");
  // The index before the pictures, so that it plays while it downloads.
  const std::string bytes = Contents(c.output);
  // Checked first because find returns its largest value for text that is missing, which would
  // make the comparison below hard to interpret.
  ASSERT_NE(bytes.find("moov"), std::string::npos);
  EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

// Motion JPEG at a camera's size, as cameras write it: full range.
void WriteCameraClip() {
  // A failed ASSERT leaves this function only; the test that called it goes on.
  ASSERT_EQ(RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=320x240:r=10:d=1 -c:v mjpeg -q:v 3 "
                     "-pix_fmt yuvj420p cam.avi")
                .status,
            0);
}

TEST_F(RenderTest, AnMp4FromACameraIsReadyToShare) {
  // ExpectReadyToShare reads cam.avi, so the clip has to be written first.
  WriteCameraClip();
  // The source is in full range, while the expected "tv" is limited range: the values have to be
  // converted and the stream tagged to match.
  const ShareCase cases[] = {
      {"-o out.mp4", "out.mp4", "h264,avc1,yuv420p,tv"},
      {"-o out.mov", "out.mov", "h264,avc1,yuv420p,tv"},
  };
  for (const ShareCase& c : cases) ExpectReadyToShare(c);
}

// Apart from the tables Valgrind runs: x265's own kernels read bytes they never wrote, in
// ffmpeg's own runs too. At a camera's size, since x265 breaks its own heap on frames a few dozen
// pixels wide.
using RenderHevcTest = RenderTest;

TEST_F(RenderHevcTest, AnMp4IsTaggedForApplesPlayersInLimitedRangeAndQuiet) {
  WriteCameraClip();
  // hvc1 is the tag that Apple's players accept for HEVC in MP4; hev1, the other usual one, they
  // refuse.
  ExpectReadyToShare({"-o hevc.mp4 --codec libx265", "hevc.mp4", "hevc,hvc1,yuv420p,tv"});
}

TEST_F(RenderTest, ARotatedClipComesOutAsPlayersShowItWithItsColourTags) {
  WriteClip("clip.mkv", Crossing(5));
  // ffmpeg 5.1 writes the rotation tag only when it copies the stream.
  ASSERT_EQ(RunShell("ffmpeg -v error -i clip.mkv -c:v libx264 -qp 0 -pix_fmt yuv444p "
                     "-color_range pc -colorspace bt709 -color_primaries bt709 -color_trc bt709 "
                     "upright.mp4 && ffmpeg -v error -i upright.mp4 -c copy "
                     "-metadata:s:v rotate=90 turned.mp4")
                .status,
            0);
  // The 40 × 24 clip is shown turned, so the plate must be 24 wide and 40 high. A plate is matched
  // against the frame as shown, not as stored.
  const cv::Size upright(Size.height, Size.width);
  // Black plate, threshold 0: every pixel keeps the frame, so the output is the frame.
  cv::imwrite("black.png", cv::Mat(upright, CV_8UC3, cv::Scalar::all(0)));

  const CommandResult lossless =
      RunRender("turned.mp4 -o out.mkv --plate black.png --threshold 0 --codec ffv1 --hard -q");
  // The second run writes MP4, whose colour tags are checked at the end; the first gives the
  // lossless pixels.
  const CommandResult tagged =
      RunRender("turned.mp4 -o out.mp4 --plate black.png --threshold 0 --hard -q");

  ASSERT_EQ(lossless.status, 0) << lossless.err;
  ASSERT_EQ(tagged.status, 0) << tagged.err;
  // ffmpeg turns the frames as players do.
  const std::vector<cv::Mat> shown = DecodeFrames("turned.mp4", upright);
  const std::vector<cv::Mat> written = DecodeFrames("out.mkv", upright);
  ASSERT_EQ(written.size(), shown.size());
  for (size_t i = 0; i < shown.size(); ++i) {
    // A few levels of slack, because the frames go through a conversion between YUV and RGB.
    EXPECT_LE(cv::norm(written[i], shown[i], cv::NORM_INF), 4) << "frame " << i;
  }
  // Side data is listed too, so a rotation tag left on the output would add lines and fail the
  // exact comparison. Players would turn the already upright frames once more.
  const CommandResult tags = RunShell(
      "ffprobe -v error -select_streams v -show_entries "
      "stream=width,height,color_range,color_space,color_primaries:stream_side_data "
      "-of default=nw=1 out.mp4");
  // H.264 is written in limited range, whatever the source's, as players expect it.
  EXPECT_EQ(tags.out,
            "width=24\nheight=40\ncolor_range=tv\ncolor_space=bt709\ncolor_primaries=bt709\n");
}

TEST_F(RenderTest, AnRgbClipKeepsItsColoursInYuvOutput) {
  const cv::Scalar red(30, 30, 220);
  // One flat colour, so halving the chroma resolution loses nothing and any shift comes from the
  // colour conversion.
  WriteClip("clip.mkv", std::vector<cv::Mat>(3, cv::Mat(Size, CV_8UC3, red)));
  cv::imwrite("black.png", cv::Mat(Size, CV_8UC3, cv::Scalar::all(0)));

  // Over a black plate at threshold 0 the red is all subject, so the output should be the clip
  // itself.
  const CommandResult run = RunRender("clip.mkv -o out.mp4 --plate black.png --threshold 0 -q");

  ASSERT_EQ(run.status, 0) << run.err;
  // A YUV stream tagged with the RGB matrix, or limited values tagged full range, shows other
  // colours.
  const CommandResult tags = RunShell(
      "ffprobe -v error -select_streams v -show_entries stream=color_space -of default=nw=1 "
      "out.mp4");
  EXPECT_EQ(tags.out.find("gbr"), std::string::npos) << tags.out;
  for (const cv::Mat& frame : DecodeFrames("out.mp4", Size)) {
    // The slack covers rounding and light compression; a wrong matrix or range would move the red
    // much further.
    EXPECT_LE(cv::norm(frame, cv::Mat(Size, CV_8UC3, red), cv::NORM_INF), 4);
  }
}

TEST_F(RenderTest, NeverWritesOverAnExistingFileOrAnInput) {
  WriteClip("clip.mkv", Crossing(4));
  // The temporary stream is closed at the end of the statement, so the text is on disk before the
  // render runs.
  std::ofstream("old.mkv") << "older output";
  fs::create_symlink("clip.mkv", "link.mkv");
  fs::create_hard_link("clip.mkv", "hard.mkv");
  struct Case {
    std::string name;
    std::string arguments;
  };
  // The first case lacks --overwrite, which would allow it. The others pass it and must be refused
  // all the same, because the output is the input under its own or another name: comparing paths
  // as text would miss both links.
  const Case cases[] = {
      {"an existing file", "clip.mkv -o old.mkv"},
      {"the input itself", "clip.mkv -o clip.mkv --overwrite"},
      {"a symlink to the input", "clip.mkv -o link.mkv --overwrite"},
      {"a hard link to the input", "clip.mkv -o hard.mkv --overwrite"},
  };
  // Taken before the runs: an input opened for writing would be cut short and its size would
  // change.
  const auto clipBefore = fs::file_size("clip.mkv");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run = RunRender(c.arguments);
    // Status 3 is for trouble with the output, as against 1 for the input and 2 for usage.
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_FALSE(run.err.empty());
  }
  EXPECT_EQ(fs::file_size("clip.mkv"), clipBefore);
  std::ifstream old("old.mkv");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "older output");
  // The whole listing is compared, so a leftover temporary file or a link that was replaced by
  // name would show.
  EXPECT_EQ(FilesIn("."), (std::vector<fs::path>{"clip.mkv", "hard.mkv", "link.mkv", "old.mkv"}));
}

TEST_F(RenderTest, AFileSizeLimitIsAWriteFailureThatLeavesNothing) {
  WriteClip("clip.mkv", Crossing(40));

  // The limit of two blocks, a couple of kilobytes, is far below the size of 40 lossless frames.
  // It is set in the shell started for this command and ends with it.
  const CommandResult run =
      RunShell("ulimit -f 2; " + Quoted(Render) + " clip.mkv -o out.mkv --codec ffv1 -q");

  // Going over the limit raises a signal that by default kills the process. Status 3 and a message
  // naming the file show that the program outlives it and reports a failed write.
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("out.mkv"), std::string::npos) << run.err;
  // Neither the output nor a partial file under another name may stay.
  EXPECT_EQ(FilesIn("."), std::vector<fs::path>{"clip.mkv"});
}

TEST_F(RenderTest, ABrokenFileAmongGoodOnesFailsAloneAndTheStatusSaysSo) {
  WriteClip("one.mkv", Crossing(6));
  WriteClip("two.mkv", Crossing(7));
  std::ofstream("broken.mkv") << "not a video at all";
  fs::create_directory("keyed");

  // The broken file is in the middle, so the clip after it shows that the batch goes on.
  const CommandResult run = RunRender("one.mkv broken.mkv two.mkv --output-dir keyed -q");

  // One failure is enough for status 1, even though two outputs were written.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(FilesIn("keyed"), (std::vector<fs::path>{"one-keyed.mkv", "two-keyed.mkv"}));
  EXPECT_NE(run.err.find("broken.mkv"), std::string::npos) << run.err;
  EXPECT_EQ(FrameTimes("keyed/two-keyed.mkv").size(), 7u);
}

TEST_F(RenderTest, GnuParallelKeysAFolderOneJobPerFile) {
  WriteClip("one.mkv", Crossing(6));
  WriteClip("two.mkv", Crossing(7));

  // {.} is the input's name without its extension, so one.mkv becomes one-keyed.mp4. Two renders
  // may run in the same folder at once and must not disturb each other.
  const CommandResult run = RunShell("parallel --will-cite " + Quoted(Render) +
                                     " {} -o {.}-keyed.mp4 -q ::: one.mkv two.mkv");

  // parallel's own status counts the jobs that failed, so 0 means that both renders succeeded.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FrameTimes("one-keyed.mp4").size(), 6u);
  EXPECT_EQ(FrameTimes("two-keyed.mp4").size(), 7u);
}

TEST_F(RenderTest, BadInputGetsItsMessageAndStatusAndNeverAHalfOutput) {
  WriteClip("clip.mkv", Crossing(10));
  std::ofstream("text.avi") << "this is not a video\n";
  fs::create_directory("folder.mkv");
  // cv::Mat takes rows first: this picture is 20 wide and 10 high, as the expected message says.
  cv::imwrite("small.png", cv::Mat(10, 20, CV_8UC3, cv::Scalar::all(90)));
  cv::imwrite("scene.png", Scene());
  // The noise map is found by its name beside the plate, so from here on --plate scene.png picks
  // up this file, which has the wrong size.
  fs::copy_file("small.png", "scene-noise.png");
  // A header alone, asking for 2.7 GB: below OpenCV's own limit, above the programs'.
  std::ofstream("huge.pgm") << "P5 30000 30000 255\n";
  ASSERT_EQ(RunShell("ffmpeg -v error -f lavfi -i sine=duration=1 -c:a flac sound.mka").status, 0);
  ASSERT_EQ(
      RunShell("ffmpeg -v error -f lavfi -i testsrc2=s=64x48:r=10:d=2 -c:v mjpeg clip.avi").status,
      0);
  // Frames in the middle overwritten: the container loses some, the decoder others.
  const auto middle = fs::file_size("clip.avi") / 2;
  fs::copy_file("clip.avi", "damaged.avi");
  {
    // Opened for reading and writing, the file keeps its contents. The block closes it, and so
    // writes out the change, before a render reads it.
    std::fstream damaged("damaged.avi", std::ios::in | std::ios::out | std::ios::binary);
    damaged.seekp(middle);
    damaged << std::string(6000, 'x');
  }
  struct Case {
    std::string name;
    std::string arguments;
    int status;
    std::string message;
  };
  // The statuses sort the failures: 1 for an input that can't be used, 2 for a command that makes
  // no sense, 3 for an output that can't be written. Damaged frames inside a readable clip are no
  // failure: status 0 with a note. The range 5-10 is refused because ten frames are numbered 0 to
  // 9.
  const Case cases[] = {
      {"a missing file", "missing.mkv -o out.mkv", 1, "«missing.mkv»: no existe"},
      {"a text file", "text.avi -o out.mkv", 1, "«text.avi»: no es un vídeo"},
      {"a folder", "folder.mkv -o out.mkv", 1, "«folder.mkv»: es una carpeta"},
      {"no video stream", "sound.mka -o out.mkv", 1, "no contiene vídeo"},
      {"a plate range beyond the clip", "clip.mkv -o out.mkv --plate-frames 5-10", 1, "tiene 10"},
      {"a plate of another size", "clip.mkv -o out.mkv --plate small.png", 1, "20×10"},
      {"a noise map of another size beside the plate", "clip.mkv -o out.mkv --plate scene.png", 1,
       "«scene-noise.png», junto a la placa, no es una imagen de su tamaño"},
      {"a plate declaring too many pixels", "clip.mkv -o out.mkv --plate huge.pgm", 1,
       "«huge.pgm» declara más píxeles"},
      {"a backdrop declaring too many pixels", "clip.mkv -o out.mkv --background huge.pgm", 1,
       "«huge.pgm» declara más píxeles"},
      {"a mask that is not there", "clip.mkv -o out.mkv --mask nothere.png", 1,
       "La máscara «nothere.png» no existe."},
      {"a background that is not there", "clip.mkv -o out.mkv --background nothere.jpg", 1,
       "La imagen de fondo «nothere.jpg» no existe."},
      {"a video given as a background picture", "clip.mkv -o out.mkv --background clip.avi", 1,
       "use --background-video «clip.avi»"},
      {"a failure after the plate was made",
       "clip.mkv -o out.mkv --save-plate plate.png "
       "--background huge.pgm",
       1, "«huge.pgm» declara más píxeles"},
      {"an unknown extension", "clip.mkv -o out.xyz", 2, "xyz"},
      {"a virtual camera that is not there", "clip.mkv -o /dev/video77", 3,
       "«/dev/video77» no existe. Para una cámara virtual, cargue el módulo v4l2loopback"},
      {"a device that is not a video output", "clip.mkv -o /dev/null", 3,
       "«/dev/null» no es una salida de vídeo"},
      {"damaged frames in the middle", "damaged.avi -o out.mkv", 0, "dañados"},
      // The folders made for it go again.
      {"a failure into new folders", "text.avi -o new/folder/out.mkv", 1, "no es un vídeo"},
      {"a failure into a new output folder", "text.avi --output-dir new/keyed", 1,
       "no es un vídeo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandResult run = RunRender(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    if (c.status != 0) {
      // rfind from position 0 matches only at the start, so the message must begin with the
      // program's name.
      EXPECT_EQ(run.err.rfind("fondilux-render: ", 0), 0u) << run.err;
    }
    // The output exists exactly when the run succeeded.
    EXPECT_EQ(fs::exists("out.mkv"), c.status == 0);
    // The case that saves a plate fails later, at its backdrop. The plate it had already made must
    // not be left behind.
    EXPECT_FALSE(fs::exists("plate.png") || fs::exists("plate-noise.png"));
    EXPECT_FALSE(fs::exists("new"));
    // The runs don't pass --overwrite, so an output left here would make a later case fail for
    // another reason.
    fs::remove("out.mkv");
    // Names with this prefix must be gone after each run, whether it succeeded or failed.
    for (const fs::path& name : FilesIn(".")) EXPECT_NE(name.string().rfind(".fondilux-", 0), 0u);
  }
}

TEST_F(RenderTest, DamagedOrOddInputEndsInAWholeOutputOrItsMessage) {
  const std::vector<cv::Mat> frames = Crossing(6);
  struct Case {
    std::string name;
    std::string input;
    std::string output;
    // This decides how strict the checks are: above 0 the run must succeed with at least so many
    // frames, at 0 either success or status 1 will do.
    size_t intactFrames;  // at least these in the output; with none, failing is allowed
    size_t mostFrames;
    cv::Size size;  // the output's
  };
  std::vector<Case> cases;
  for (const DamagedClip& clip : DamagedClips(frames)) {
    // The number keeps the names apart, and the space in them tests quoting along the way.
    const std::string input = "damaged " + std::to_string(cases.size()) + ".avi";
    std::ofstream(input, std::ios::binary) << clip.bytes;
    cases.push_back({clip.name, input, "out.mkv", clip.intactFrames, frames.size(), Size});
  }
  // Creates a file of zero bytes, which is closed at once.
  std::ofstream("empty.avi");
  cases.push_back({"zero bytes", "empty.avi", "out.mkv", 0, 0, Size});
  // Root reads a file whatever its permissions say.
  if (geteuid() != 0) {
    WriteClip("locked.mkv", frames);
    // With no permissions at all the file exists but can't be opened.
    fs::permissions("locked.mkv", fs::perms::none);
    cases.push_back({"an unreadable file", "locked.mkv", "out.mkv", 0, 0, Size});
  }
  // For these clips intactFrames is also the number of pictures made, and as both limits are 3 the
  // output must have exactly 3 frames.
  const Case odd[] = {
      {"1 x 1", "one.mkv", "out.mkv", 3, 3, {1, 1}},
      {"641 x 481", "odd.mkv", "out.mkv", 3, 3, {641, 481}},
      {"spaces", "mi clip de prueba.mkv", "mi salida de prueba.mkv", 3, 3, Size},
      {"accents", "vídeo_año_Ñandú.mkv", "salida_ñandú.mkv", 3, 3, Size},
      {"leading dash", "-clip.mkv", "-salida.mkv", 3, 3, Size},
  };
  cv::RNG rng(5);
  for (const Case& c : odd) {
    std::vector<cv::Mat> pictures;
    for (size_t i = 0; i < c.intactFrames; ++i) pictures.push_back(RandomPicture(c.size, rng));
    // ffmpeg reads a leading dash as an option.
    WriteClip("made.mkv", pictures);
    // The clip is therefore made under a plain name and then renamed.
    fs::rename("made.mkv", c.input);
    cases.push_back(c);
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit only stops a hang; "./" keeps ffmpeg's tools from reading a dash as an option.
    const std::string output = "./" + c.output;
    // "--" ends the options, so "-clip.mkv" is read as a file. A render still running after 60 s
    // is told to stop, and 5 s later it is killed.
    const CommandResult run = RunShell("timeout -k 5 60 " + Quoted(Render) + " -q -o " +
                                       Quoted(output) + " -- " + Quoted(c.input));

    // timeout returns 124 when the time ran out, and 137, which is 128 + 9, when the process had
    // to be killed.
    ASSERT_TRUE(run.status != 124 && run.status != 137) << "the render hung or was killed";
    if (c.intactFrames > 0) {
      EXPECT_EQ(run.status, 0) << run.err;
    } else {
      EXPECT_TRUE(run.status == 0 || run.status == 1) << "status " << run.status << ": " << run.err;
    }
    if (run.status == 0) {
      const int written = DecodedFrames(output);
      // Even where no intact frame is promised, a run that reports success must have written at
      // least one.
      EXPECT_GE(written, std::max<int>(1, c.intactFrames)) << "not a whole output";
      EXPECT_LE(written, static_cast<int>(c.mostFrames));
      const CommandResult size = RunShell(
          "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
          "-of csv=p=0:s=x " +
          Quoted(output));
      // The separator "x" makes ffprobe print a line such as "641x481". Odd sizes must come
      // through unchanged, not rounded to even ones.
      EXPECT_EQ(size.out,
                std::to_string(c.size.width) + "x" + std::to_string(c.size.height) + "\n");
    } else {
      // A failure must name the file it is about and leave no output.
      EXPECT_NE(run.err.find(c.input), std::string::npos) << run.err;
      EXPECT_FALSE(fs::exists(c.output));
    }
    // Several cases write the same out.mkv and none passes --overwrite, so it is removed each
    // time; removing a file that isn't there is no error.
    fs::remove(c.output);
    for (const fs::path& name : FilesIn(".")) EXPECT_NE(name.string().rfind(".fondilux-", 0), 0u);
  }
}

TEST_F(RenderTest, BadUsageSaysWhyAndExitsWith2) {
  const CommandResult run = RunRender("clip.mkv -o out.mkv --threshold 300");

  // clip.mkv does not exist here. A missing input gives status 1, so status 2 shows that the
  // arguments are checked before a file is opened.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("300"), std::string::npos) << run.err;
  EXPECT_EQ(FilesIn("."), std::vector<fs::path>{});
}

}  // namespace

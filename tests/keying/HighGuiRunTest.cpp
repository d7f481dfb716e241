// The run on highgui's real windows, offscreen, used as a person would.

#include <gtest/gtest.h>
#include <QTest>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/Startup.h"
#include "keying/VideoRun.h"
#include "support/Commands.h"
#include "support/QtWindows.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

TEST(HighGuiRun, KeysTypedInTheInputWindowSampleAndQuit) {
  ScratchFolder folder;
  const std::vector<cv::Mat> frames = SceneFrames(30);
  WriteVideo("clip.avi", frames);
  Background.reset();
  EnsureBackground();
  FakeHost host;
  host.file = "clip.avi";
  QWidget* inputAtFirstPump = nullptr;
  host.onPump = [&](int pump) {
    QWidget* input = TopLevelWindow("Entrada");
    if (pump == 0) inputAtFirstPump = input;
    // Typed now, read by the key wait at the head of the next iteration.
    if (pump == 2) QTest::keyClick(input, Qt::Key_A);
    if (pump == 5) QTest::keyClick(input, Qt::Key_Q);
  };

  RunVideo(host);

  ASSERT_NE(inputAtFirstPump, nullptr);
  EXPECT_EQ(host.pumps, 7) << "q ends the run after the iteration that read it";
  EXPECT_TRUE(SameImage(cv::imread("pic2.png"), frames[3]));
  for (const char* window : {"Entrada", "Modelo", "Diferencia", "Salida"}) {
    EXPECT_NE(TopLevelWindow(window), nullptr) << window;
  }
  cv::destroyAllWindows();
}

// Real footage comes in any width; scripts/memcheck runs this under Valgrind as well. The windows
// stay open from one size to the next, as they do when the user opens another video.
TEST(HighGuiRun, EveryFrameSizeRunsToTheEndOnRealWindows) {
  ScratchFolder folder;
  Background.reset();
  EnsureBackground();
  for (const cv::Size size : {cv::Size(1, 1), cv::Size(17, 9), cv::Size(345, 241)}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    cv::RNG rng(size.area());
    WriteClip("clip.avi", {RandomPicture(size, rng), RandomPicture(size, rng)});
    FakeHost host;
    host.file = "clip.avi";
    QWidget* output = nullptr;
    host.onPump = [&](int pump) {
      if (pump == 0) QTest::keyClick(TopLevelWindow("Entrada"), Qt::Key_A);
      output = TopLevelWindow("Salida");
    };

    RunVideo(host);

    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.pumps, 2) << "one pump a frame";
    EXPECT_NE(output, nullptr);
  }
  cv::destroyAllWindows();
}

}  // namespace

TEST(HighGuiRun, AWindowTheUserClosesComesBackAtItsNextShowing) {
  ScratchFolder folder;
  WriteVideo("clip.avi", SceneFrames(6));
  Background.reset();
  EnsureBackground();
  FakeHost host;
  host.file = "clip.avi";
  bool closed = false;
  bool back = false;
  host.onPump = [&](int pump) {
    QWidget* output = TopLevelWindow("Salida");
    if (pump == 2 && output) closed = output->close();
    if (pump == 4) back = output && output->isVisible();
  };

  RunVideo(host);

  EXPECT_TRUE(closed);
  EXPECT_TRUE(back);
  cv::destroyAllWindows();
}

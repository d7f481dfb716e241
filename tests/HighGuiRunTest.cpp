// The run on highgui's real windows, offscreen, used as a person would.

#include <gtest/gtest.h>
#include <QTest>
#include <opencv2/highgui.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/Startup.h"
#include "keying/VideoRun.h"
#include "support/QtWindows.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"

namespace {

TEST(HighGuiRun, KeysTypedInTheInputWindowSampleAndQuit) {
  // The clip and pic2.png go by relative names, so the scratch folder has to exist before either
  // is written.
  ScratchFolder folder;
  const std::vector<cv::Mat> frames = SceneFrames(30);
  WriteVideo("clip.avi", frames);
  // Background outlives a single test, so it is dropped and made anew before the run.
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
  // Q typed in pump 5 is read at the head of iteration 6, which still pumps: 0 to 6 makes seven.
  EXPECT_EQ(host.pumps, 7) << "q ends the run after the iteration that read it";
  // A typed in pump 2 is read in iteration 3, so the sample is the fourth frame.
  EXPECT_TRUE(SameImage(cv::imread("pic2.png"), frames[3]));
  for (const char* window : {"Entrada", "Modelo", "Diferencia", "Salida"}) {
    EXPECT_NE(TopLevelWindow(window), nullptr) << window;
  }
  // highgui's windows belong to the process; left open, they would be found by name in the next
  // test.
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
    // Looked up afresh at each pump, since a reopened window may be another widget.
    QWidget* output = TopLevelWindow("Salida");
    if (pump == 2 && output) closed = output->close();
    // Two pumps after the closing, iteration 3 has had its turn to show the window again.
    if (pump == 4) back = output && output->isVisible();
  };

  RunVideo(host);

  EXPECT_TRUE(closed);
  EXPECT_TRUE(back);
  cv::destroyAllWindows();
}

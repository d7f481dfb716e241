/*
 * Drives TForm1 with mouse and key events, while the sources and the display are recording
 * doubles. A run takes place inside the click that starts it, pumping events as it goes, so the
 * answer to any dialog has to be arranged before the click. Actions meant for the middle of a run
 * are queued from display.onWait as zero timers, which the run's next event pump fires. Background
 * and StopRequested live outside the form, so their values outlast a single test.
 */
#include "ui/Unit1.h"

#include <gtest/gtest.h>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "app/Startup.h"
#include "support/QtWindows.h"
#include "support/TestImages.h"
#include "support/TestVideo.h"
#include "vcl/Application.h"

namespace {

// The cast holds because the test program's main creates the application object as a TApplication.
TApplication& App() {
  return *static_cast<TApplication*>(QCoreApplication::instance());
}

class MainWindow : public testing::Test {
 protected:
  void SetUp() override {
    // Cleared so that the test sees what DoCreate supplies, not a picture left by an earlier test.
    Background.reset();
    form.DoCreate();
    frames = SceneFrames(5);
    // The relative path lands in the scratch folder, which became the working directory when the
    // fixture was constructed.
    WriteVideo("clip.avi", frames);
  }

  // Answers the next file dialog with the clip, counting the dialogs.
  void ChooseClipWhenAsked() {
    // Acts on one dialog only, so each run that should open a file needs its own call.
    WhenModalOpens([this](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr) << "expected the file dialog";
      ++fileDialogs;
      // This is the object name of the entry field in Qt's own file dialog; a native dialog would
      // not have it.
      auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->clear();
      QTest::keyClicks(name, QString::fromStdString((folder.path() / "clip.avi").string()));
      QTest::keyClick(name, Qt::Key_Return);
    });
  }

  // Runs action inside the run's next event pump, as a user's click would arrive.
  void DuringPump(std::function<void()> action) { QTimer::singleShot(0, std::move(action)); }

  size_t Outputs() const { return display.Shown("Salida").size(); }

  // Declared first, so it is the working directory before the other members are built and is
  // removed after they are gone.
  ScratchFolder folder;
  RecordingSources sources;
  RecordingDisplay display;
  // Built from the two doubles above, which must be declared before it in order to outlive it.
  TForm1 form{App(), sources, display};
  std::vector<cv::Mat> frames;
  int fileDialogs = 0;
};

TEST_F(MainWindow, IsLaidOutAsDesigned) {
  struct Placement {
    const char* name;
    QWidget* control;
    QRect bounds;
    QString text;
  };
  // Labels 1 to 3 are given their own current text as the expected one, so for them only the
  // position, the size and a caption that is not empty are really checked.
  const Placement placements[] = {
      {"RadioButton1", &form.RadioButton1, {80, 8, 161, 25}, "Entrada de cámara"},
      {"RadioButton2", &form.RadioButton2, {80, 40, 161, 17}, "Entrada de AVI"},
      {"Label4", &form.Label4, {112, 64, 85, 13}, "Umbral diferencia:"},
      {"TrackBar1", &form.TrackBar1, {16, 80, 289, 25}, ""},
      {"Button1", &form.Button1, {88, 120, 129, 33}, "Abrir vídeo"},
      {"Button2", &form.Button2, {88, 160, 129, 33}, "Parar vídeo"},
      {"Label1", &form.Label1, {8, 200, 281, 16}, form.Label1.text()},
      {"Label2", &form.Label2, {8, 216, 160, 16}, form.Label2.text()},
      {"Label3", &form.Label3, {8, 232, 139, 13}, form.Label3.text()},
  };
  for (const Placement& p : placements) {
    SCOPED_TRACE(p.name);
    const QRect bounds = p.control->geometry();
    EXPECT_EQ(bounds.topLeft(), p.bounds.topLeft());
    EXPECT_EQ(bounds.height(), p.bounds.height());
    if (auto* label = qobject_cast<QLabel*>(p.control)) {
      EXPECT_FALSE(label->text().isEmpty());
      EXPECT_EQ(label->text(), p.text);
      // A label may be wider than designed, so that its caption fits; the other controls must
      // match the width exactly.
      EXPECT_GE(bounds.width(), p.bounds.width());
      EXPECT_GE(bounds.width(), label->sizeHint().width()) << "caption clipped";
    } else {
      EXPECT_EQ(bounds.width(), p.bounds.width());
      if (auto* button = qobject_cast<QAbstractButton*>(p.control)) {
        EXPECT_EQ(button->text(), p.text);
      }
    }
  }
  EXPECT_EQ(form.size(), QSize(332, 251));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "a dialog frame is not resizable";
  EXPECT_TRUE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_EQ(form.font().family(), "MS Sans Serif");
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_TRUE(form.Label1.font().bold());
  EXPECT_EQ(form.Label3.font().pixelSize(), 12);

  EXPECT_FALSE(form.RadioButton1.isChecked());
  EXPECT_TRUE(form.RadioButton2.isChecked());
  EXPECT_EQ(form.TrackBar1.minimum(), 1);
  EXPECT_EQ(form.TrackBar1.maximum(), 150);
  EXPECT_EQ(form.TrackBar1.Position(), 30);
  EXPECT_EQ(form.TrackBar1.tickInterval(), 1);
  EXPECT_EQ(form.TrackBar1.tickPosition(), QSlider::TicksBelow);
  EXPECT_TRUE(form.Button1.isDefault());
  EXPECT_EQ(form.OpenDialog1.Filter, "Archivo de vídeo AVI|*.avi|Todos los archivos|*.*");
  EXPECT_TRUE(form.OpenDialog1.Options & TOpenDialog::ofFileMustExist);

  std::vector<QWidget*> tabOrder;
  // Follows the ring of focus from Button1, skipping widgets that Tab does not stop at, until five
  // are found.
  for (QWidget* w = &form.Button1; tabOrder.size() < 5; w = w->nextInFocusChain()) {
    if (w->focusPolicy() & Qt::TabFocus) tabOrder.push_back(w);
  }
  EXPECT_EQ(tabOrder, (std::vector<QWidget*>{&form.Button1, &form.RadioButton1, &form.RadioButton2,
                                             &form.Button2, &form.TrackBar1}));

  QTest::mouseClick(&form.RadioButton1, Qt::LeftButton);
  EXPECT_TRUE(form.RadioButton1.isChecked());
  EXPECT_FALSE(form.RadioButton2.isChecked()) << "the two sources are one group";
}

TEST_F(MainWindow, CreationSuppliesTheRedFallback) {
  ASSERT_TRUE(Background);
  // OpenCV orders channels blue, green, red, so (0, 0, 255) is red.
  EXPECT_TRUE(
      SameImage(AsMat(Background.get()), cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 0, 255))));
}

TEST_F(MainWindow, EnterStartsARunOnTheChosenFile) {
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  ChooseClipWhenAsked();

  // Sent to the form rather than to a button: Button1 gets it as the default button.
  QTest::keyClick(&form, Qt::Key_Return);

  // Waits instead of checking at once, so the run need not be over when the key click returns.
  ASSERT_TRUE(WaitUntil([&] { return Outputs() == frames.size(); }));
  EXPECT_EQ(fileDialogs, 1);
  const std::vector<cv::Mat> input = display.Shown("Entrada");
  for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(SameImage(input[i], frames[i])) << i;
}

TEST_F(MainWindow, WithTheCameraSelectedNoFileDialogOpens) {
  QString message;
  WhenModalOpens([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr) << "expected the message, not a file dialog";
    // Copied before accept(), as the box may be gone once the click below returns.
    message = box->text();
    box->accept();
  });
  QTest::mouseClick(&form.RadioButton1, Qt::LeftButton);

  QTest::mouseClick(&form.Button1, Qt::LeftButton);

  EXPECT_EQ(message, "No se puede encontrar ninguna cámara.");
  // One request shows that the camera was really tried before the message appeared.
  EXPECT_EQ(sources.camerasRequested, 1);
}

TEST_F(MainWindow, StopWithNoRunHasNoLastingEffect) {
  QTest::mouseClick(&form.Button2, Qt::LeftButton);
  // The flag stays set after the click, so the full set of outputs below shows that an old stop
  // request does not end a new run.
  EXPECT_TRUE(StopRequested);
  ChooseClipWhenAsked();

  QTest::mouseClick(&form.Button1, Qt::LeftButton);

  EXPECT_EQ(Outputs(), frames.size());
}

TEST_F(MainWindow, TheSliderActsFromTheNextFrame) {
  display.onWait = [&](int iteration) {
    // The wait that starts iteration 2 queues the End key, which moves the slider to its maximum,
    // and the pump delivers it before frame 2 is keyed. Frames 0 and 1 therefore use 30 and frames
    // 2 to 4 use 150.
    if (iteration == 2) DuringPump([&] { QTest::keyClick(&form.TrackBar1, Qt::Key_End); });
  };
  ChooseClipWhenAsked();

  QTest::mouseClick(&form.Button1, Qt::LeftButton);

  EXPECT_EQ(form.TrackBar1.Position(), 150);
  const cv::Mat background = AsMat(Background.get());
  const std::vector<cv::Mat> output = display.Shown("Salida");
  ASSERT_EQ(output.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const int threshold = i < 2 ? 30 : 150;
    // Frame 0 serves as the model, since the moving block appears only from frame 1 on.
    EXPECT_TRUE(SameImage(output[i], ExpectedOutput(frames[i], frames[0], background, threshold)))
        << "frame " << i;
  }
}

TEST_F(MainWindow, StopAndCloseEndTheRunAfterTheCurrentFrame) {
  struct StopCase {
    const char* name;
    std::function<void()> stop;
  };
  const StopCase cases[] = {
      {"Parar vídeo", [&] { QTest::mouseClick(&form.Button2, Qt::LeftButton); }},
      {"closing the window", [&] { form.close(); }},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Restarts the iteration count as well; without it the second case would not reach iteration 1
    // again.
    display.Clear();
    display.onWait = [&](int iteration) {
      if (iteration == 1) DuringPump(c.stop);
    };
    ChooseClipWhenAsked();

    QTest::mouseClick(&form.Button1, Qt::LeftButton);

    // The stop arrives during iteration 1, and that frame is still finished, so frames 0 and 1 are
    // shown out of five.
    EXPECT_EQ(Outputs(), 2u);
    // No capture is left open, whichever way the run was ended.
    EXPECT_EQ(sources.liveCaptures, 0);
  }
}

TEST_F(MainWindow, AStartWhileARunIsActiveIsIgnored) {
  display.onWait = [&](int iteration) {
    // This click arrives inside the call of the first one, whose run is still pumping events.
    if (iteration == 1) DuringPump([&] { QTest::mouseClick(&form.Button1, Qt::LeftButton); });
  };
  ChooseClipWhenAsked();

  QTest::mouseClick(&form.Button1, Qt::LeftButton);

  EXPECT_EQ(fileDialogs, 1);
  EXPECT_EQ(Outputs(), frames.size()) << "the active run went on to the end";

  // Removed before the next run, which would otherwise queue another click at its own iteration 1.
  display.onWait = nullptr;
  display.Clear();
  ChooseClipWhenAsked();
  QTest::mouseClick(&form.Button1, Qt::LeftButton);
  // Shows that the mark of an active run is cleared when the run ends, so starts are not refused
  // for good.
  EXPECT_EQ(Outputs(), frames.size()) << "a later start runs again";
}

}  // namespace

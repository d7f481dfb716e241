// Long runs of the window program, to see that its memory stays flat. The main window is driven
// as a person would (its file dialog answered, its buttons clicked), offscreen unless
// QT_QPA_PLATFORM says otherwise, on OpenCV's captures of 160 x 120 Motion-JPEG clips:
//   a run over 100,000 frames with the display windows off;
//   a run stopped after 10,000 frames on highgui's four windows;
//   50 start-stop cycles on the four windows, each stopped after 10 frames.
// Prints resident memory (VmRSS) early and late in each, and the peak (VmHWM).
//
// usage: fondilux_long_runs

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <opencv2/highgui.hpp>
#include <opencv2/videoio.hpp>

#include "DocsTable.h"
#include "Frames.h"
#include "common/Memory.h"
#include "ui/Unit1.h"
#include "vcl/Application.h"

namespace {

constexpr int LongRunFrames = 100000;
constexpr int WindowedFrames = 10000;  // about 4 ms a frame on the windows: 100,000 take 7 minutes
constexpr int EarlyFrame = 1000;
constexpr int SampleEvery = 1000;
constexpr int LoopedFrames = 300;  // the clip the long one repeats, and the cycles' clip
constexpr int Cycles = 50;
constexpr int StopAfter = 10;
const cv::Size ClipSize(160, 120);

// Where the clips are made; removed on every way out, each clip being hundreds of megabytes.
std::filesystem::path Scratch;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "fondilux_long_runs: %s\n", why.c_str());
  std::error_code error;
  std::filesystem::remove_all(Scratch, error);
  std::exit(1);
}

struct Memory {
  double rss = 0;   // MiB
  double peak = 0;  // MiB
};

Memory ReadMemory() {
  std::ifstream status("/proc/self/status");
  Memory memory;
  std::string line;
  while (std::getline(status, line)) {
    const double mib = std::atof(line.c_str() + line.find(':') + 1) / 1024;
    if (line.rfind("VmRSS:", 0) == 0) memory.rss = mib;
    if (line.rfind("VmHWM:", 0) == 0) memory.peak = mib;
  }
  return memory;
}

// Brings VmHWM down to the present VmRSS, so each run's peak is its own.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bench scene, its figure walking; the long clip is this one repeated, copied by ffmpeg
// without decoding, so that making it takes a second rather than a minute.
void MakeClips(const std::string& shortClip, const std::string& longClip) {
  const BenchScene scene = MakeScene(ClipSize);
  {
    cv::VideoWriter writer(shortClip, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           30, ClipSize);
    if (!writer.isOpened()) Fail("cannot write " + shortClip);
    for (int i = 0; i < LoopedFrames; ++i) writer.write(MakeFrame(scene, i));
  }
  const std::string loop = "ffmpeg -v error -y -stream_loop -1 -i " + shortClip +
                           " -c copy -frames:v " + std::to_string(LongRunFrames) + " " + longClip;
  if (std::system(loop.c_str()) != 0) Fail("ffmpeg could not make " + longClip);
}

class NoWindows final : public Display {
 public:
  void NamedWindow(const char*, int) override {}
  void ShowImage(const char*, const IplImage*) override {}
  int WaitKey(int) override { return -1; }
};

// Answers the next modal window, the file dialog, with the clip, as a person picking it would.
void ChooseWhenAsked(const std::string& clip) {
  auto* watch = new QTimer;
  QObject::connect(watch, &QTimer::timeout, [watch, clip] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    watch->deleteLater();
    watch->stop();
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) Fail("expected the file dialog, got " + modal->windowTitle().toStdString());
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (!name) Fail("the file dialog has no name field");
    name->setText(QString::fromStdString(clip));
    static_cast<QDialog*>(dialog)->accept();  // the dialog's own, as its Open button does
  });
  watch->start(10);
}

// The main window on OpenCV's captures, shown; the display windows are those given. Counts a run's
// frames (one key wait each) and clicks the stop button at stopAt.
class DrivenWindow final : public Display {
 public:
  DrivenWindow(TApplication& application, Display& windows)
      : windows_(windows), form_(application, sources_, *this) {
    form_.DoCreate();
    form_.show();
  }

  // Starts a run through the start button and the file dialog; returns the frames it ran.
  int Run(const std::string& clip) {
    frames_ = 0;
    ChooseWhenAsked(clip);
    form_.Button1.click();
    return frames_;
  }

  int stopAt = 0;
  std::function<void(int)> onFrame = [](int) {};

  void NamedWindow(const char* name, int flags) override { windows_.NamedWindow(name, flags); }
  void ShowImage(const char* name, const IplImage* image) override {
    windows_.ShowImage(name, image);
  }
  int WaitKey(int delay) override {
    onFrame(++frames_);
    // Posted, so that it arrives through the run's own event handling, as a user's click does.
    if (frames_ == stopAt) QTimer::singleShot(0, &form_, [this] { form_.Button2.click(); });
    return windows_.WaitKey(delay);
  }

 private:
  Display& windows_;
  OpenCvSources sources_;
  TForm1 form_;
  int frames_ = 0;
};

void PrintRow(const char* run, int frames, double early, double end, double peak, double time) {
  std::printf("| %s | %d | %.1f MiB | %.1f MiB | %+.1f MiB | %.1f MiB | %.0f s |\n", run, frames,
              early, end, end - early, peak, time);
  std::fflush(stdout);
}

// One run of the given frames, the last one stopped by the button; at a clip's end that changes
// nothing.
void LongRun(TApplication& application, Display& windows, const std::string& clip, int frames,
             const char* name) {
  DrivenWindow window(application, windows);
  window.stopAt = frames;
  double early = 0;
  double end = 0;
  window.onFrame = [&](int frame) {
    if (frame % SampleEvery != 0) return;
    const double rss = ReadMemory().rss;
    if (frame == EarlyFrame) early = rss;
    end = rss;
  };
  ResetPeak();
  const auto start = std::chrono::steady_clock::now();
  const int ran = window.Run(clip);
  const double time = Seconds(start);
  if (ran != frames) Fail(std::string(name) + " ran " + std::to_string(ran) + " frames");
  PrintRow(name, ran, early, end, ReadMemory().peak, time);
}

// Prints its row; gives back how the memory grew over the cycles, for below the table.
std::string StartStopCycles(TApplication& application, Display& windows, const std::string& clip) {
  DrivenWindow window(application, windows);
  window.stopAt = StopAfter;
  ResetPeak();
  double after[Cycles + 1] = {};
  const auto start = std::chrono::steady_clock::now();
  for (int cycle = 1; cycle <= Cycles; ++cycle) {
    const int ran = window.Run(clip);
    if (ran != StopAfter)
      Fail("cycle " + std::to_string(cycle) + " ran " + std::to_string(ran) + " frames");
    after[cycle] = ReadMemory().rss;
  }
  const double time = Seconds(start);
  PrintRow("50 start-stop cycles, 4 windows", Cycles * StopAfter, after[1], after[Cycles],
           ReadMemory().peak, time);
  return cv::format(
      "Resident memory after cycle 1, 10, 50: %.1f, %.1f, %.1f MiB; %+.0f KiB a cycle from 10 to "
      "50\n",
      after[1], after[10], after[Cycles], (after[Cycles] - after[10]) * 1024 / (Cycles - 10));
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  KeepFrameBuffersInProcess();
  TApplication application(argc, argv);
  application.Initialize();
  application.SetTitle("Fondilux");

  Scratch =
      std::filesystem::temp_directory_path() / ("fondilux-long-runs-" + std::to_string(getpid()));
  std::filesystem::create_directories(Scratch);
  const std::string shortClip = (Scratch / "short.avi").string();
  const std::string longClip = (Scratch / "long.avi").string();
  MakeClips(shortClip, longClip);

  BeginTable("long-runs");
  std::printf(
      "| run | frames | early | end | growth | peak | time "
      "|\n|---|---:|---:|---:|---:|---:|---:|\n");
  NoWindows windowsOff;
  HighGuiDisplay highGui;
  LongRun(application, windowsOff, longClip, LongRunFrames, "run, windows off");
  LongRun(application, highGui, longClip, WindowedFrames, "run, 4 windows");
  const std::string growth = StartStopCycles(application, highGui, shortClip);
  EndTable();
  std::printf("\n%s", growth.c_str());
  cv::destroyAllWindows();
  std::filesystem::remove_all(Scratch);
  return 0;
}

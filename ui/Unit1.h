#pragma once
// The main window: the source choice, the threshold slider and the start and stop buttons.
// It starts video runs and serves them as their host.

#include "keying/Capture.h"
#include "keying/Display.h"
#include "keying/VideoRun.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/Forms.h"
#include "vcl/StdCtrls.h"

class TForm1 : public TForm, public VideoHost {
 public:
  explicit TForm1(TApplication& application);
  // The same window running its videos on the sources and display given.
  TForm1(TApplication& application, VideoSources& sources, Display& display);

  TButton Button1;
  TRadioButton RadioButton1;
  TRadioButton RadioButton2;
  TOpenDialog OpenDialog1;
  TButton Button2;
  TLabel Label1;
  TLabel Label2;
  TLabel Label3;
  TTrackBar TrackBar1;
  TLabel Label4;

  void Button1Click();
  void Button2Click();
  void FormClose();
  void FormCreate();

  bool CameraSelected() override;
  std::optional<std::string> ChooseVideoFile() override;
  int Threshold() override;
  void ShowMessage(const std::string& text) override;
  void PumpEvents() override;

 private:
  OpenCvSources CameraAndFiles_;
  HighGuiDisplay HighGui_;
  VideoSources& Sources_;
  Display& Display_;
  bool VideoRunning_ = false;
};

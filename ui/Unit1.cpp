/*
 * Builds the main window and hands itself to RunVideo as the host of the run. The constructor lays
 * out the controls and installs the handlers; a click on Button1 then stays inside RunVideo until
 * the run ends, while PumpEvents delivers the window's other events. A click on Button2 or the
 * closing of the form only sets StopRequested, and VideoRunning_ keeps a second run from starting
 * inside the first.
 */
#include "ui/Unit1.h"

#include <QScopedValueRollback>

#include "app/Startup.h"
#include "vcl/Application.h"

namespace {
const char* const DesignedFont = "MS Sans Serif";
}  // namespace

// The two members are not constructed yet at this point, so the delegated constructor may only
// bind references to them until they are.
TForm1::TForm1(TApplication& application) : TForm1(application, CameraAndFiles_, HighGui_) {}

TForm1::TForm1(TApplication& application, VideoSources& sources, Display& display)
    : TForm(application),
      Button1(*this),
      RadioButton1(*this),
      RadioButton2(*this),
      Button2(*this),
      Label1(*this),
      Label2(*this),
      Label3(*this),
      TrackBar1(*this),
      Label4(*this),
      Sources_(sources),
      Display_(display) {
  SetBorderStyle(TBorderStyle::bsDialog);
  SetBorderIcons(biSystemMenu | biMinimize);
  SetClientSize(332, 251);
  SetPosition(TPosition::poDesktopCenter);
  SetButtonFaceColour();
  SetFont(DesignedFont, -11);

  RadioButton1.setGeometry(80, 8, 161, 25);
  RadioButton1.setText("Entrada de cámara");
  RadioButton1.setChecked(false);

  RadioButton2.setGeometry(80, 40, 161, 17);
  RadioButton2.setText("Entrada de AVI");
  RadioButton2.setChecked(true);

  Label4.setGeometry(112, 64, 85, 13);
  Label4.SetCaption("Umbral diferencia:");

  TrackBar1.setGeometry(16, 80, 289, 25);
  // Threshold() therefore returns 1 to 150, never 0.
  TrackBar1.setRange(1, 150);
  TrackBar1.setValue(30);
  TrackBar1.setTickInterval(1);
  TrackBar1.setTickPosition(QSlider::TicksBelow);

  Button1.setGeometry(88, 120, 129, 33);
  Button1.setText("Abrir vídeo");
  Button1.setDefault(true);
  Button1.OnClick = [this] { Button1Click(); };

  Button2.setGeometry(88, 160, 129, 33);
  Button2.setText("Parar vídeo");
  Button2.OnClick = [this] { Button2Click(); };

  Label1.setGeometry(8, 200, 281, 16);
  // The font comes before the caption, because SetCaption measures the text in the label's current
  // font.
  Label1.setFont(DesignFont(DesignedFont, -13, true));
  Label1.SetCaption("Fondilux: tu fondo, en vivo");
  Label2.setGeometry(8, 216, 160, 16);
  Label2.setFont(DesignFont(DesignedFont, -13));
  Label2.SetCaption("a: muestrear el fondo");
  Label3.setGeometry(8, 232, 139, 13);
  Label3.setFont(DesignFont(DesignedFont, -12));
  Label3.SetCaption("q o Esc: parar el vídeo");

  OpenDialog1.Filter = "Archivo de vídeo AVI|*.avi|Todos los archivos|*.*";
  OpenDialog1.Options =
      TOpenDialog::ofHideReadOnly | TOpenDialog::ofFileMustExist | TOpenDialog::ofEnableSizing;

  SetTabOrder({&Button1, &RadioButton1, &RadioButton2, &Button2, &TrackBar1});
  OnCreate = [this] { FormCreate(); };
  OnClose = [this] { FormClose(); };
}

void TForm1::FormCreate() {
  EnsureBackground();
}

void TForm1::Button1Click() {
  // One run at a time: a click delivered by the active run's event pump is ignored.
  if (VideoRunning_) return;
  // Resets the flag on a normal return and on an exception alike; left true, it would make every
  // later click do nothing.
  QScopedValueRollback<bool> running(VideoRunning_, true);
  RunVideo(*this, Sources_, Display_);
}

void TForm1::Button2Click() {
  StopRequested = true;
}

void TForm1::FormClose() {
  // Quitting cannot end exec() while Button1Click is still on the stack, so closing also asks a
  // run in progress to stop.
  StopRequested = true;
}

bool TForm1::CameraSelected() {
  return RadioButton1.isChecked();
}

std::optional<std::string> TForm1::ChooseVideoFile() {
  // After a cancel FileName may still hold an earlier choice, so the result of Execute decides,
  // not the name.
  if (!OpenDialog1.Execute(this)) return std::nullopt;
  return OpenDialog1.FileName.toStdString();
}

int TForm1::Threshold() {
  return TrackBar1.Position();
}

void TForm1::ShowMessage(const std::string& text) {
  ::ShowMessage(QString::fromStdString(text));
}

void TForm1::PumpEvents() {
  Application().ProcessMessages();
}

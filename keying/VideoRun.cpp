/*
 * Runs the keying loop from opening the source to its last frame. The first frame fixes the size
 * and type of the working images and is the initial model. Each turn reads a key, lets the host
 * handle its events, optionally samples the model, then turns the difference into a mask and
 * pastes the background. Image and Mask are overwritten along the way, so each window must be
 * shown before the next step changes its picture.
 */
#include "keying/VideoRun.h"

#include <opencv2/highgui/highgui_c.h>

#include "app/Startup.h"
#include "common/Image.h"
#include "common/ImageFiles.h"
#include "keying/Keying.h"

namespace {

const char* const InputWindow = "Entrada";
const char* const ModelWindow = "Modelo";
const char* const DifferenceWindow = "Diferencia";
const char* const OutputWindow = "Salida";
constexpr int ResizableWindow = CV_WINDOW_NORMAL;

const char* const NoCameraMessage = "No se puede encontrar ninguna cámara.";
const char* const BadFileMessage = "El archivo no se encuentra o no es un AVI válido.";
const char* const NoFrameMessage = "El capturador de vídeo no se ha creado correctamente.";

const char* const SampleFile = "pic2.png";
constexpr int AnyCamera = -1;
constexpr int ConvertRgbProperty = 16;
constexpr int KeyWaitMilliseconds = 1;

constexpr int NoKey = -1;
constexpr int KeyEsc = 27;
constexpr int KeySample = 'a';
constexpr int KeyConvert = 'd';
constexpr int KeyQuit = 'q';

// Upper and lower case act alike; modifier bits above the low byte play no part.
int FoldKey(int code) {
  // Tested before masking, because -1 & 0xFF would be 255 and pass for a typed key.
  if (code == NoKey) return NoKey;
  const int low = code & 0xFF;
  return (low >= 'A' && low <= 'Z') ? low - 'A' + 'a' : low;
}

void CopyUpright(const IplImage* Frame, IplImage* Image) {
  if (Frame->origin == IPL_ORIGIN_TL) {
    cvCopy(Frame, Image);
  } else {
    // Flip code 0 reverses the order of the rows, turning a bottom-up frame upright.
    cvFlip(Frame, Image, 0);
  }
}

void Show(Display& display, const char* window, const IplImage* image) {
  // Created before every showing, so a window the user closed comes back.
  display.NamedWindow(window, ResizableWindow);
  display.ShowImage(window, image);
}

}  // namespace

void RunVideo(VideoHost& host) {
  OpenCvSources sources;
  HighGuiDisplay display;
  RunVideo(host, sources, display);
}

void RunVideo(VideoHost& host, VideoSources& sources, Display& display) {
  // Clears a stop left from an earlier run, which would otherwise end this one before its first
  // frame.
  StopRequested = false;

  CapturePtr Capture;
  if (host.CameraSelected()) {
    Capture = sources.OpenCamera(AnyCamera);
  } else {
    const std::optional<std::string> path = host.ChooseVideoFile();
    // Cancelling the choice ends the run without a message.
    if (!path) return;
    Capture = sources.OpenFile(*path);
  }
  if (!Capture) {
    host.ShowMessage(host.CameraSelected() ? NoCameraMessage : BadFileMessage);
    return;
  }
  const IplImage* Frame = Capture->QueryFrame();
  if (!Frame) {
    host.ShowMessage(NoFrameMessage);
    return;
  }

  ImagePtr Image(cvCloneImage(Frame));
  Image->origin = IPL_ORIGIN_TL;  // its rows are replaced, upright, in the first iteration
  ImagePtr Model(cvCloneImage(Image.get()));
  // The model was cloned with the frame's row order. Unflipped, a bottom-up source would have row
  // 0 compared with the last row of the upright Image. Frame's origin is tested because Image's
  // has already been reset.
  if (Frame->origin == IPL_ORIGIN_BL) cvFlip(Model.get(), nullptr, 0);
  Model->origin = IPL_ORIGIN_TL;
  FitBackground(Image.get());
  ImagePtr Difference(cvCloneImage(Image.get()));
  ImagePtr Mask(cvCreateImage(cvGetSize(Image.get()), Image->depth, 1));
  // Starting at 0 makes the first sample replace the initial model instead of averaging with it.
  int SampleCount = 0;
  int Key = 0;

  while (Frame && !StopRequested && Key != KeyEsc && Key != KeyQuit) {
    Key = FoldKey(display.WaitKey(KeyWaitMilliseconds));
    // Copied afresh each turn, since the previous turn pasted the background into Image.
    CopyUpright(Frame, Image.get());
    Show(display, InputWindow, Image.get());
    host.PumpEvents();  // the stop button, closing and the slider act here

    // Sampling comes before the compositing, so the model takes in the plain frame, and this same
    // frame is already keyed against the updated model.
    if (Key == KeySample) {
      AccumulateModel(Model.get(), Image.get(), SampleCount);
      SaveImage(SampleFile, Image.get());
      Show(display, ModelWindow, Model.get());
    }
    if (Key == KeyConvert) Capture->SetProperty(ConvertRgbProperty, 0.0);

    cvAbsDiff(Model.get(), Image.get(), Difference.get());
    MaxOfChannels(Difference.get(), Mask.get());
    Show(display, DifferenceWindow, Mask.get());

    // Overwrites the difference just shown with the key. The threshold is read for each frame, so
    // a slider moved during PumpEvents counts at once.
    MakeKeyMask(Mask.get(), host.Threshold());
    CompositeBackground(Image.get(), Mask.get());
    Show(display, OutputWindow, Image.get());

    // A null frame ends the loop. A quit key or a stop also takes effect only here, after the
    // current frame has been shown.
    Frame = Capture->QueryFrame();
  }
}

// The program's entry: the application object, the main window and the message loop.

#include "app/Startup.h"
#include "common/Memory.h"
#include "ui/Unit1.h"
#include "vcl/Application.h"

namespace {
// Read during static initialization, before the entry runs.
[[maybe_unused]] const bool BackgroundLoaded = (LoadBackground(), true);
}  // namespace

int main(int argc, char** argv) {
  KeepFrameBuffersInProcess();
  TApplication Application(argc, argv);
  try {
    Application.Initialize();
    Application.SetTitle("Fondilux");
    std::unique_ptr<TForm1> Form1;
    Application.CreateForm(Form1);
    Application.Run();
  } catch (...) {
    Application.HandleException();
  }
  return 0;
}

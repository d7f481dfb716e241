#include "vcl/Application.h"

#include <QLibraryInfo>
#include <QMessageBox>

#include "vcl/Forms.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // Forms are designed in this Windows font; Liberation Sans is the nearest one Debian ships.
  QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
}

bool LoadQtTexts(QTranslator& translator, const QLocale& locale) {
  return translator.load(locale, "qtbase", "_",
                         QLibraryInfo::location(QLibraryInfo::TranslationsPath));
}

void TApplication::Initialize() {
  // The display windows are top-level windows too; only the main form's closing ends the program.
  setQuitOnLastWindowClosed(false);
  if (LoadQtTexts(QtTexts_, QLocale::system())) installTranslator(&QtTexts_);
}

void TApplication::Run() {
  if (!MainForm_) return;
  MainForm_->show();
  exec();
}

void TApplication::ProcessMessages() {
  processEvents(QEventLoop::AllEvents);
}

void TApplication::Dispatch(const std::function<void()>& handler) {
  if (!handler) return;
  try {
    handler();
  } catch (...) {
    HandleException();
  }
}

void TApplication::HandleException() {
  try {
    throw;
  } catch (const Exception& exception) {
    ShowException(exception);
  } catch (const std::exception& exception) {
    // The common root of C++ exceptions, OpenCV's among them: its text is the clearest message.
    ShowException(Exception(exception.what()));
  } catch (...) {
    ShowException(Exception(""));
  }
}

void TApplication::ShowException(const Exception& exception) {
  QMessageBox::critical(activeWindow(), Title(), QString::fromStdString(exception.Message()));
}

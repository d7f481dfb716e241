#pragma once
// The application object: one per process, Qt's application itself; it creates the main form,
// runs the message loop and shows exceptions that escape start-up or an event handler.

#include <functional>
#include <memory>

#include <QApplication>
#include <QLocale>
#include <QString>
#include <QTranslator>

#include "vcl/Exception.h"

class TForm;

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // Also puts Qt's own texts (dialog buttons, the file dialog) in the desktop's language.
  void Initialize();
  QString Title() const { return applicationName(); }
  void SetTitle(const QString& title) { setApplicationName(title); }

  // Creates a form; the first one created is the main form, whose closing ends the application.
  // Exceptions from the form's creation handler reach the caller.
  template <class Form>
  void CreateForm(std::unique_ptr<Form>& form) {
    form = std::make_unique<Form>(*this);
    if (!MainForm_) MainForm_ = form.get();
    form->DoCreate();
  }
  TForm* MainForm() const { return MainForm_; }

  // Shows the main form and handles messages until it has closed.
  void Run();
  // Handles every pending message, then returns.
  void ProcessMessages();
  // Calls an event handler; an exception it throws is shown and the program goes on.
  void Dispatch(const std::function<void()>& handler);
  // To be called inside a catch block: shows the exception being handled.
  void HandleException();
  void ShowException(const Exception& exception);

 private:
  TForm* MainForm_ = nullptr;
  QTranslator QtTexts_;
};

// Loads Qt's own translations for the locale; false when there are none for it.
bool LoadQtTexts(QTranslator& translator, const QLocale& locale);

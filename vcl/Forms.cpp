/*
 * Gives a Qt dialog the behaviour of a designed form. The border setters store their choices and
 * turn them into window flags, while the position and the first control are kept until showEvent
 * uses them, once. Closing runs OnClose and, for the main form, also ends the application's
 * message loop.
 */
#include "vcl/Forms.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QScreen>

#include "vcl/Application.h"

TForm::TForm(TApplication& application) : Application_(application) {
  // The title is read once, so SetTitle has to be called before the form is created.
  setWindowTitle(application.Title());
  ApplyWindowFlags();
}

void TForm::SetClientSize(int width, int height) {
  if (BorderStyle_ == TBorderStyle::bsDialog) {
    setFixedSize(width, height);
  } else {
    resize(width, height);
  }
}

void TForm::SetBorderStyle(TBorderStyle style) {
  BorderStyle_ = style;
  if (style == TBorderStyle::bsDialog) setFixedSize(size());
  ApplyWindowFlags();
}

void TForm::SetBorderIcons(int icons) {
  BorderIcons_ = icons;
  ApplyWindowFlags();
}

// Rebuilds the whole set from both stored choices, so the border setters can come in either order.
// Qt hides a visible window when its flags are set, so they belong before the first showing.
void TForm::ApplyWindowFlags() {
  // A main window, not a transient dialog: it has its own taskbar entry.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (BorderIcons_ & biSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (BorderIcons_ & biMinimize) flags |= Qt::WindowMinimizeButtonHint;
  if (BorderStyle_ == TBorderStyle::bsSizeable) flags |= Qt::WindowMaximizeButtonHint;
  setWindowFlags(flags);
}

void TForm::SetButtonFaceColour() {
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
}

QFont DesignFont(const QString& name, int height, bool bold) {
  QFont font(name);
  // A height of -11 gives 11 pixels; a positive one would give a size Qt refuses.
  font.setPixelSize(-height);
  font.setBold(bold);
  return font;
}

void TForm::SetFont(const QString& name, int height, bool bold) {
  setFont(DesignFont(name, height, bold));
}

void TForm::SetTabOrder(std::initializer_list<QWidget*> controls) {
  QWidget* previous = nullptr;
  for (QWidget* control : controls) {
    if (previous) setTabOrder(previous, control);
    previous = control;
  }
  FirstControl_ = controls.size() ? *controls.begin() : nullptr;
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate();
}

void TForm::showEvent(QShowEvent* event) {
  // Later showings skip this block, so the window stays where the user moved it.
  if (!Shown_) {
    Shown_ = true;
    if (Position_ == TPosition::poDesktopCenter && screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen()->availableGeometry().center());
      move(frame.topLeft());
    }
    if (FirstControl_) FirstControl_->setFocus(Qt::OtherFocusReason);
  }
  QDialog::showEvent(event);
}

void TForm::closeEvent(QCloseEvent* event) {
  // Dispatch shows an exception from the handler instead of passing it on, so the form still
  // closes.
  Application_.Dispatch(OnClose);
  event->accept();
  if (Application_.MainForm() == this) Application_.quit();
}

void TForm::keyPressEvent(QKeyEvent* event) {
  // A form is no dialog to be dismissed with Esc.
  if (event->key() == Qt::Key_Escape) {
    event->ignore();
    return;
  }
  QDialog::keyPressEvent(event);
}

#pragma once
// The form: a top-level window laid out in fixed pixels, with creation and close events.
// It is a QDialog so that Enter presses the default button, as on a form.

#include <functional>
#include <initializer_list>

#include <QDialog>

class TApplication;

enum class TBorderStyle { bsSizeable, bsDialog };
enum TBorderIcon { biSystemMenu = 0x1, biMinimize = 0x2 };
enum class TPosition { poDesigned, poDesktopCenter };

class TForm : public QDialog {
 public:
  explicit TForm(TApplication& application);

  TApplication& Application() const { return Application_; }

  void SetClientSize(int width, int height);
  void SetBorderStyle(TBorderStyle style);
  void SetBorderIcons(int icons);
  void SetPosition(TPosition position) { Position_ = position; }
  // The system's button-face colour, as dialogs have.
  void SetButtonFaceColour();
  // height is minus the character height in pixels, as form designers give it.
  void SetFont(const QString& name, int height, bool bold = false);
  // The order in which Tab visits the controls; the first one has the focus at start.
  void SetTabOrder(std::initializer_list<QWidget*> controls);

  std::function<void()> OnCreate;
  std::function<void()> OnClose;

  void DoCreate();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ApplyWindowFlags();

  TApplication& Application_;
  TBorderStyle BorderStyle_ = TBorderStyle::bsSizeable;
  int BorderIcons_ = biSystemMenu;
  TPosition Position_ = TPosition::poDesigned;
  QWidget* FirstControl_ = nullptr;
  bool Shown_ = false;
};

// Fonts given as form designers give them: the height is minus the character height in pixels.
QFont DesignFont(const QString& name, int height, bool bold = false);

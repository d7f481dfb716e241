#pragma once
// Standard controls placed on a form by pixel bounds: push button, radio button and label.
// Their events go through the application, so an exception in a handler is shown, not fatal.

#include <functional>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "vcl/Forms.h"

class TButton : public QPushButton {
 public:
  explicit TButton(TForm& owner);
  std::function<void()> OnClick;
};

// Radio buttons on the same form form one group: checking one unchecks the others.
class TRadioButton : public QRadioButton {
 public:
  explicit TRadioButton(TForm& owner) : QRadioButton(&owner) {}
};

// Labels grow to fit their caption, keeping their top-left corner, so no text is ever clipped
// whatever font stands in for the designed one.
class TLabel : public QLabel {
 public:
  explicit TLabel(TForm& owner) : QLabel(&owner) {}
  void SetCaption(const QString& caption);
};

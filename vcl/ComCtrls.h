#pragma once
// The track bar: a slider with a range, a position and tick marks.

#include <QSlider>

#include "vcl/Forms.h"

class TTrackBar : public QSlider {
 public:
  explicit TTrackBar(TForm& owner) : QSlider(Qt::Horizontal, &owner) {}
  int Position() const { return value(); }
};

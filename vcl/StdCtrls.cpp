/*
 * Routes button clicks through the application's Dispatch and widens labels whose text outgrows
 * their designed width.
 */
#include "vcl/StdCtrls.h"

#include <algorithm>

#include "vcl/Application.h"

TButton::TButton(TForm& owner) : QPushButton(&owner) {
  // OnClick is read at each click, so it can be assigned after construction.
  connect(this, &QPushButton::clicked, this,
          [this, &owner] { owner.Application().Dispatch(OnClick); });
}

void TLabel::SetCaption(const QString& caption) {
  setText(caption);
  resize(std::max(width(), sizeHint().width()), height());
}

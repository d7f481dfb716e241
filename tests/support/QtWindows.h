#pragma once
// Finding top-level windows by their title, as a person would by looking at the screen.

#include <QApplication>
#include <QString>
#include <QWidget>

inline QWidget* TopLevelWindow(const QString& title) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowTitle() == title) return widget;
  }
  return nullptr;
}

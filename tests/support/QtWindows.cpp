/*
 * Helps tests find top-level windows, answer modal ones from a polling timer, and wait while
 * events are processed.
 */
#include "support/QtWindows.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

QWidget* TopLevelWindow(const QString& title) {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowTitle() == title) return widget;
  }
  return nullptr;
}

void WhenModalOpens(std::function<void(QWidget*)> act) {
  auto* watch = new QTimer;
  QObject::connect(watch, &QTimer::timeout, [watch, act = std::move(act)] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    // Stopped before act, which may run an event loop of its own and let the timer fire again.
    watch->stop();
    watch->deleteLater();
    act(modal);
  });
  watch->start(10);
}

bool WaitUntil(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) QTest::qWait(10);
  return done();
}

/*
 * Drives the application object through simulated button clicks and a hand-made catch block,
 * checking what the user would read. A callback registered beforehand captures the message box's
 * text and accepts it. The last test loads Qt's translations directly, without installing them.
 */
#include "vcl/Application.h"

#include <gtest/gtest.h>
#include <QMessageBox>
#include <QTest>
#include <QTranslator>

#include "support/QtWindows.h"
#include "vcl/StdCtrls.h"

namespace {

TApplication& App() {
  // The cast is unchecked, so the process's application object must be a TApplication.
  return *static_cast<TApplication*>(QCoreApplication::instance());
}

TEST(Application, AnExceptionFromAHandlerIsShownAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> thrower;
    QString shown;
  };
  const Case cases[] = {
      {"class library exception", [] { throw Exception("No hay vídeo."); }, "No hay vídeo."},
      {"standard exception", [] { throw std::invalid_argument("bad frame"); }, "bad frame"},
      {"anything else", [] { throw 42; }, ""},
  };
  TForm form(App());
  TButton button(form);
  int clicks = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    button.OnClick = [&] {
      ++clicks;
      c.thrower();
    };
    // Tells a box that never opened from one with empty text, which the thrown 42 must give.
    QString shown = "(nothing shown)";
    // Registered before the click, because the message box blocks inside it until accepted.
    WhenModalOpens([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      shown = box->text();
      box->accept();
    });

    QTest::mouseClick(&button, Qt::LeftButton);

    EXPECT_EQ(shown, c.shown);
  }
  button.OnClick = [&] { ++clicks; };
  QTest::mouseClick(&button, Qt::LeftButton);
  // Three throwing clicks, each counted before its throw, plus the last one.
  EXPECT_EQ(clicks, 4) << "the button still works after the errors";
}

TEST(Application, AnExceptionFromStartUpIsShownByTheEntry) {
  QString shown;
  WhenModalOpens([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    shown = box->text();
    box->accept();
  });
  try {
    throw Exception("Fallo al crear la ventana.");
  } catch (...) {
    // Rethrows the current exception, so it must run inside the catch block.
    App().HandleException();
  }
  EXPECT_EQ(shown, "Fallo al crear la ventana.");
}

TEST(Application, QtsOwnTextsComeInTheDesktopsLanguage) {
  QTranslator spanish;
  ASSERT_TRUE(LoadQtTexts(spanish, QLocale(QLocale::Spanish, QLocale::Spain)));
  EXPECT_EQ(spanish.translate("QFileDialog", "Open"), "Abrir");
  QTranslator none;
  EXPECT_FALSE(LoadQtTexts(none, QLocale::c()));
}

}  // namespace

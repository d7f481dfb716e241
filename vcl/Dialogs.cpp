/*
 * Offers a file dialog and a message box on top of Qt's own, turning the filter string and option
 * bits into Qt's settings.
 */
#include "vcl/Dialogs.h"

#include <QApplication>
#include <QMessageBox>

QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ').replace("*.*", "*");
    filters << QStringLiteral("%1 (%2)").arg(parts[i], patterns);
  }
  return filters;
}

bool TOpenDialog::Execute(QWidget* parent) {
  // Qt's own dialog, the same on every desktop.
  QFileDialog dialog(parent);
  // Comes first, since Qt wants this choice made before other dialog properties are set.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode((Options & ofFileMustExist) ? QFileDialog::ExistingFile
                                                 : QFileDialog::AnyFile);
  dialog.setSizeGripEnabled(Options & ofEnableSizing);
  dialog.setNameFilters(NameFilters(Filter));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  FileName = dialog.selectedFiles().first();
  return true;
}

void ShowMessage(const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, QApplication::applicationName(), text, QMessageBox::Ok,
                  QApplication::activeWindow());
  box.exec();
}

#pragma once
// The file-open dialog and the simple message box.

#include <QFileDialog>
#include <QString>

class TOpenDialog {
 public:
  enum Option { ofHideReadOnly = 0x1, ofFileMustExist = 0x2, ofEnableSizing = 0x4 };

  // Entries as "description|pattern|description|pattern".
  QString Filter;
  int Options = ofHideReadOnly | ofEnableSizing;
  QString FileName;

  // Shows the dialog modally; false when the user cancelled it.
  bool Execute(QWidget* parent);
};

// Qt's name filters for a "description|pattern|..." filter. "*.*" is every file, as users of
// such filters expect, not only names with a dot.
QStringList NameFilters(const QString& filter);

// Modal, with the text and one OK button; returns when the user has dismissed it.
void ShowMessage(const QString& text);

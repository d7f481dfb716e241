#pragma once
// Finding windows as a person would, by their title, and answering modal ones as they open.

#include <functional>

#include <QApplication>
#include <QString>
#include <QWidget>

QWidget* TopLevelWindow(const QString& title);

// Calls act with the next modal window to open (while some modal loop runs), once.
void WhenModalOpens(std::function<void(QWidget*)> act);

// Processes events until done() holds or about ten seconds have passed; returns done().
bool WaitUntil(const std::function<bool()>& done);

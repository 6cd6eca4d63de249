#pragma once

#include <QMessageBox>

class QWidget;

namespace corvane {

// The window's one kind of message: a box titled "提醒" with a single OK button, modal to the
// application. It returns at once; the box deletes itself when closed.
void ShowReminder(QWidget* parent, QMessageBox::Icon icon, const QString& text);

} // namespace corvane

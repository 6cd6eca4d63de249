/*
 * Builds the program's standard reminder box without blocking: show() returns at once, and
 * WA_DeleteOnClose frees the box when the user closes it.
 */
#include "app/reminder.h"

#include "app/window_texts.h"

#include <QAbstractButton>

namespace corvane {

void ShowReminder(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    auto* box = new QMessageBox(icon, window::kReminderTitle, text, QMessageBox::Ok, parent);
    box->button(QMessageBox::Ok)->setText(window::kOk);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

} // namespace corvane

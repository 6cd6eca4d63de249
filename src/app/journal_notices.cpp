/*
 * Turns four journal signals from the workflow controller into warning reminders over the window,
 * each filling its message with the text the signal carries. Only the moved-aside notice is
 * limited: it shows the first time per instance and never again.
 */
#include "app/journal_notices.h"

#include "app/reminder.h"
#include "app/workflow_controller.h"
#include "journal/journal_texts.h"

#include <QMessageBox>
#include <QWidget>

#include <utility>

namespace corvane {

JournalNotices::JournalNotices(QWidget* window, WorkflowController* workflow)
    : QObject(window)
    , m_window(window)
{
    connect(workflow, &WorkflowController::journalTrouble, this, [this](const QString& reason) {
        ShowReminder(m_window, QMessageBox::Warning, texts::kJournalUnusable.arg(reason));
    });
    connect(workflow, &WorkflowController::journalMovedAside, this, [this](const QString& copy) {
        // std::exchange sets the flag and returns its old value, so only the first moved-aside
        // signal opens a box; every later one passes silently.
        if (!std::exchange(m_movedAsideTold, true))
            ShowReminder(m_window, QMessageBox::Warning, texts::kJournalMovedAside.arg(copy));
    });
    connect(workflow, &WorkflowController::retryNotKept, this, [this](const QString& reason) {
        ShowReminder(m_window, QMessageBox::Warning, texts::kRetryNotKept.arg(reason));
    });
    connect(workflow, &WorkflowController::journalUnreadable, this, [this](const QString& reason) {
        ShowReminder(m_window, QMessageBox::Warning, texts::kJournalUnreadable.arg(reason));
    });
}

} // namespace corvane

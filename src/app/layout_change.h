#pragma once

#include "app/control_states.h"

#include <QObject>
#include <QString>

class QPushButton;
class QWidget;

namespace corvane {

class WorkflowController;
struct Form1Controls;

// A run stopped by pages the rules cannot read is fixed without leaving the window: the reminder
// names where the user's rules file goes, offers its folder and says how to make the file; a
// "继续采集" button in the start button's place then reads the rules again and carries the run on.
// A file with a fault is told and the run stays resumable.
class LayoutChange : public QObject
{
    Q_OBJECT

public:
    // rulesFile: where the user's rules file goes (empty: no settings folder, nothing to offer).
    LayoutChange(QWidget* window, const Form1Controls& controls, WorkflowController* workflow, QString rulesFile);

    QPushButton* button() const { return m_button; }
    // The run stopped: the reminder, and the button when the journal keeps the run.
    void stopped(const QString& reason);
    // Anything that starts takes the button away; the run stays in the journal.
    void modeChanged(WindowMode mode);

signals:
    // The rules are read again and set: carry runId on now.
    void continueRequested(qint64 runId);

private:
    void continueRun();
    void openFolder();

    QWidget* m_window;
    WorkflowController* m_workflow;
    QString m_rulesFile;
    QPushButton* m_button;
    qint64 m_runId = 0;
};

} // namespace corvane

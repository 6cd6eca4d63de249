#pragma once

#include <QObject>

class QWidget;

namespace corvane {

class WorkflowController;

// What the journal has to tell the user, each in a "提醒" box: a run that goes on without it, a
// retry that stopped because it cannot be kept, a damaged journal moved aside (once per window),
// a journal that cannot be read.
class JournalNotices : public QObject
{
    Q_OBJECT

public:
    JournalNotices(QWidget* window, WorkflowController* workflow);

private:
    QWidget* m_window;
    bool m_movedAsideTold = false;
};

} // namespace corvane

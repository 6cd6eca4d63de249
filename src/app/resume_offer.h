#pragma once

#include "journal/journal_types.h"

#include <QObject>

#include <functional>

class QWidget;

namespace corvane {

class WorkflowController;

// The window's offer to carry on an interrupted run: the journal is read on the worker, the
// question asked when the answer comes (unless something has started by then), a "no" marks the
// run abandoned.
class ResumeOffer : public QObject
{
    Q_OBJECT

public:
    // idle: whether the window is free to ask now.
    ResumeOffer(QWidget* window, WorkflowController* workflow, std::function<bool()> idle);

    // Once the window stands, so the question has it behind it.
    void look();

signals:
    void accepted(const corvane::RunSummary& run);

private:
    void ask(const RunSummary& run);

    QWidget* m_window;
    WorkflowController* m_workflow;
    std::function<bool()> m_idle;
};

} // namespace corvane

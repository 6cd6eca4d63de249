/*
 * Asks, once the window is up, whether to carry on a run the journal left unfinished. look()
 * starts the workflow's search for such a run, but only when there is a journal path. The
 * workflow's interruptedRunFound signal then calls ask(). ask() builds the question in job or
 * single-run wording and shows a box without blocking. Yes emits accepted with the run; No marks
 * the run abandoned through the workflow.
 */
#include "app/resume_offer.h"

#include "app/window_texts.h"
#include "app/workflow_controller.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace corvane {

ResumeOffer::ResumeOffer(QWidget* window, WorkflowController* workflow, std::function<bool()> idle)
    : QObject(window)
    , m_window(window)
    , m_workflow(workflow)
    , m_idle(std::move(idle))
{
    connect(m_workflow, &WorkflowController::interruptedRunFound, this, &ResumeOffer::ask);
}

void ResumeOffer::look()
{
    // An empty journal path means there is no journal to read, so no search starts and no question
    // can follow.
    if (!m_workflow->journalPath().isEmpty())
        m_workflow->startLookingForInterruptedRun();
}

void ResumeOffer::ask(const RunSummary& run)
{
    // Something started while the journal was being read: the question would come too late.
    if (!m_idle())
        return;
    // job > 0 picks the job wording, with position, count, keyword, region and rows filling %1 to
    // %5. Otherwise keyword and region fill %1 and %2 together, and rows fill %3.
    const QString question =
        run.info.job > 0 ? window::kResumeJobQuestion.arg(run.info.jobPosition)
                               .arg(run.info.jobSearches)
                               .arg(run.info.keyword, run.info.region)
                               .arg(run.rows)
                         : window::kResumeQuestion.arg(run.info.keyword, run.info.region).arg(run.rows);
    auto* box = new QMessageBox(QMessageBox::Question, window::kReminderTitle, question,
                                QMessageBox::Yes | QMessageBox::No, m_window);
    box->setObjectName(QStringLiteral("resumeQuestion"));
    box->button(QMessageBox::Yes)->setText(window::kYes);
    box->button(QMessageBox::No)->setText(window::kNo);
    box->setDefaultButton(QMessageBox::Yes);
    // show() returns at once and the box deletes itself on close, so the answer arrives only
    // through finished.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QMessageBox::finished, this, [this, box, run] {
        if (box->clickedButton() == box->button(QMessageBox::Yes)) {
            emit accepted(run);
            return;
        }
        // Declined: never offered again. A box closed by the program's end is no answer.
        if (box->clickedButton() == box->button(QMessageBox::No))
            m_workflow->abandonRun(run.id);
    });
    box->show();
}

} // namespace corvane

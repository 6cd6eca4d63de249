#include "app/workflow_controller.h"

#include "app/window_texts.h"
#include "journal/journal.h"
#include "journal/run_journaling.h"
#include "journal/run_lock.h"
#include "journal/run_recorder.h"

#include <QMetaObject>

namespace corvane {

// Forwards the engine's reports from the worker to the GUI thread.
class WorkflowController::Observer : public ProbeObserver, public RunObserver
{
public:
    explicit Observer(WorkflowController* controller)
        : m_controller(controller)
    {
    }

    void probeProgressRange(int maximum) override
    {
        m_controller->post([c = m_controller, maximum] { emit c->probeProgressRange(maximum); });
    }
    void probeProgressValue(int value) override
    {
        m_controller->post([c = m_controller, value] { emit c->probeProgressValue(value); });
    }
    void runStatus(StatusLineKind, const QString& text) override
    {
        m_controller->post([c = m_controller, text] { emit c->runStatus(text); });
    }
    void runProgressRange(int maximum) override
    {
        m_controller->post([c = m_controller, maximum] { emit c->runProgressRange(maximum); });
    }
    void runProgressValue(int value) override
    {
        m_controller->post([c = m_controller, value] { emit c->runProgressValue(value); });
    }
    void runRowAdded(const CollectedRow& row) override
    {
        ++m_controller->m_rowsCollected;
        m_controller->post([c = m_controller, record = row.record, mark = RowMark{row.failures, row.page}] {
            emit c->runRowAdded(record, mark);
        });
    }

private:
    WorkflowController* m_controller;
};

WorkflowController::WorkflowController(CancellablePageSource& pages, const QString& journalPath, QObject* parent)
    : QObject(parent)
    , m_pages(pages)
    , m_journalPath(journalPath)
{
    m_thread.setObjectName(QStringLiteral("workflow"));
    m_workerContext = new QObject;
    m_workerContext->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_workerContext, &QObject::deleteLater);
    m_thread.start();
}

WorkflowController::~WorkflowController()
{
    shutdown();
}

void WorkflowController::post(std::function<void()> report)
{
    QMetaObject::invokeMethod(
        this,
        [this, report = std::move(report)] {
            if (!m_shutDown)
                report();
        },
        Qt::QueuedConnection);
}

void WorkflowController::startTask(std::function<void()> task)
{
    Q_ASSERT(!m_busy && !m_shutDown);
    m_busy = true;
    m_pages.reset();
    QMetaObject::invokeMethod(m_workerContext, std::move(task), Qt::QueuedConnection);
}

void WorkflowController::startProbe(const SearchInput& input)
{
    startTask([this, input] {
        Observer observer(this);
        const ProbeResult result = RunCountProbe(input, m_pages, m_state, &observer);
        post([this, result] {
            m_busy = false;
            emit probeFinished(result);
        });
    });
}

void WorkflowController::startRun(const SearchInput& input)
{
    m_rowsCollected = 0;
    m_rowsAtCancel = 0;
    m_troubleTold = false;
    const RunInfo info{input.keyword, input.region, input.introductionsWanted, m_state.remainingCount.load(),
                       m_state.pageLimit.load()};
    startTask([this, input, info] {
        std::optional<qint64> runId;
        std::shared_ptr<RunLock> lock;
        if (!m_journalPath.isEmpty()) {
            Journal journal;
            journal.setStopFlag(&m_closing);
            if (openJournal(journal)) {
                // The lock is taken before the run can be seen: a run nobody holds reads as interrupted.
                runId = journal.createRun(info, [&](qint64 id) {
                    lock = std::make_shared<RunLock>(m_journalPath, id);
                    return lock->tryHold();
                });
            }
            if (!runId) {
                lock.reset();
                reportJournalTrouble(journal.error());
            }
        }
        collect(input, runId.value_or(0), {}, lock);
    });
}

void WorkflowController::startResume(const RunSummary& run, std::shared_ptr<RunLock> lock)
{
    m_rowsCollected = 0;
    m_rowsAtCancel = 0;
    m_troubleTold = false;
    m_state.keepRunning = true;
    startTask([this, run, lock] {
        Journal journal;
        journal.setStopFlag(&m_closing);
        const bool opened = openJournal(journal);
        const QList<JournalRow> rows = opened ? journal.rows(run.id) : QList<JournalRow>();
        const QList<JournalPage> pages = opened && !journal.lastReadFailed() ? journal.pages(run.id) : QList<JournalPage>();
        if (!opened || journal.lastReadFailed()) {
            const QString reason = journal.error();
            post([this, reason] { emit journalUnreadable(reason); });
            post([this] {
                m_busy = false;
                emit runFinished({RunEnding::CancelledAtPage, 0, 0, {}});
            });
            return;
        }
        const ResumePoint point = ResumePointOf(run, rows, pages);
        journal.setStatus(run.id, RunStatus::Running);
        for (const JournalRow& row : rows) {
            ++m_rowsCollected;
            post([this, record = row.record, mark = RowMark{row.failures, row.page}] { emit runRowAdded(record, mark); });
        }
        m_state.remainingCount = point.remainingCount;
        m_state.pageLimit = run.info.pageLimit;
        collect({run.info.keyword, run.info.region, run.info.introductionsWanted}, run.id, point.start, lock);
    });
}

void WorkflowController::collect(const SearchInput& input, qint64 runId, const RunStart& start,
                                 std::shared_ptr<RunLock> lock)
{
    Observer observer(this);
    std::unique_ptr<RunRecorder> recorder;
    if (runId > 0)
        post([this, runId] { emit runJournaled(runId); });
    if (runId > 0)
        recorder = std::make_unique<RunRecorder>(
            m_journalPath, runId, [this](const QString& reason) { reportJournalTrouble(reason); }, &m_closing);
    JournalingObserver journaling(observer, recorder.get());
    const RunResult result = RunCollection(input, m_pages, m_state, journaling, start);
    if (recorder) {
        // A closed window leaves the run to be carried on; the user's cancel ends it.
        RunStatus status = RunStatus::Completed;
        if (result.ending != RunEnding::Completed)
            status = m_closing ? RunStatus::Interrupted : RunStatus::Cancelled;
        recorder->finish(status);
    }
    recorder.reset();
    lock.reset();
    post([this, result] {
        m_busy = false;
        emit runFinished(result);
    });
}

void WorkflowController::startRetry(qint64 runId)
{
    m_troubleTold = false;
    m_state.keepRunning = true;
    startTask([this, runId] {
        // Forwards the retry's lines to the GUI thread.
        struct Lines : RetryObserver
        {
            WorkflowController* controller;
            void retryStatus(StatusLineKind, const QString& text) override
            {
                controller->post([c = controller, text] { emit c->retryStatus(text); });
            }
        } lines;
        lines.controller = this;
        RetryResult result;
        QList<JournalRow> rows;
        Journal journal;
        journal.setStopFlag(&m_closing);
        RunLock lock(m_journalPath, runId);
        if (!openJournal(journal)) {
            result.journalFailed = true;
            reportJournalTrouble(journal.error());
        } else if (!lock.tryHold()) {
            result.cancelled = true;
            result.completionText = window::kRetryHeld;
        } else {
            result = RetryFailedCompanies(journal, runId, m_pages, m_state.keepRunning, &lines);
            if (result.journalFailed)
                reportJournalTrouble(journal.error());
        }
        rows = journal.rows(runId);
        post([this, result, rows] {
            m_busy = false;
            emit retryFinished(result, rows);
        });
    });
}

void WorkflowController::abandonRun(qint64 runId)
{
    QMetaObject::invokeMethod(
        m_workerContext,
        [path = m_journalPath, runId] {
            Journal journal;
            if (journal.open(path))
                journal.setStatus(runId, RunStatus::Abandoned);
        },
        Qt::QueuedConnection);
}

bool WorkflowController::openJournal(Journal& journal)
{
    if (!journal.open(m_journalPath))
        return false;
    if (!journal.brokenCopy().isEmpty())
        post([this, copy = journal.brokenCopy()] { emit journalMovedAside(copy); });
    return true;
}

void WorkflowController::reportJournalTrouble(const QString& reason)
{
    if (m_troubleTold.exchange(true))
        return;
    post([this, reason] { emit journalTrouble(reason); });
}

void WorkflowController::cancel()
{
    m_rowsAtCancel = m_rowsCollected.load();
    m_state.keepRunning = false;
    m_pages.cancel();
}

void WorkflowController::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_closing = true;
    cancel();
    // Whatever was handed to the worker still runs (a declined run must stay declined).
    QMetaObject::invokeMethod(m_workerContext, [] {}, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_busy = false;
}

} // namespace corvane

#pragma once

#include "app/results_model.h"
#include "journal/journal_types.h"
#include "journal/run_retry.h"
#include "portal/company_record.h"
#include "portal/page_source.h"
#include "workflow/collection_run.h"
#include "workflow/count_probe.h"
#include "workflow/run_state.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace corvane {

class Journal;
class RunLock;

// Runs the count probe and the collection run on one worker thread and reports what they
// observe as signals on the GUI thread, in the order it happened. Owns the run state; the
// page source, which must outlive it, comes from outside so tests can pass a fake. Each run is
// kept in the journal at journalPath (none when empty), from the worker thread, so a slow disk
// never holds up the window.
class WorkflowController : public QObject
{
    Q_OBJECT

public:
    explicit WorkflowController(CancellablePageSource& pages, const QString& journalPath = {},
                                QObject* parent = nullptr);
    ~WorkflowController() override;

    RunState& runState() { return m_state; }
    const RunState& runState() const { return m_state; }
    // Rows the current run had produced when it was last cancelled, counting those whose
    // reports were still on their way to the GUI thread.
    int rowsAtCancel() const { return m_rowsAtCancel.load(); }

    // Each needs the worker idle; the page source is reset first.
    void startProbe(const SearchInput& input);
    void startRun(const SearchInput& input);
    // Carries on an interrupted run whose lock the caller holds: its rows come back first.
    void startResume(const RunSummary& run, std::shared_ptr<RunLock> lock);
    // Collects a finished run's failed companies again.
    void startRetry(qint64 runId);
    // Marks a run declined for resuming, on the worker, so a busy journal never holds the window.
    void abandonRun(qint64 runId);

    const QString& journalPath() const { return m_journalPath; }

    // Stops a run at its next test and aborts the fetch under way; thread-safe.
    void cancel();
    // Cancels, waits for the worker to end and drops every report still queued.
    void shutdown();

signals:
    void probeProgressRange(int maximum);
    void probeProgressValue(int value);
    void probeFinished(const corvane::ProbeResult& result);

    void runStatus(const QString& text);
    void runProgressRange(int maximum);
    void runProgressValue(int value);
    void runRowAdded(const corvane::CompanyRecord& record, corvane::RowMark mark);
    // The journal keeps the run under way under this number.
    void runJournaled(qint64 runId);
    void runFinished(const corvane::RunResult& result);
    // The journal cannot keep this run; told once per run.
    void journalTrouble(const QString& reason);
    // A damaged journal was moved aside to copy and a new one started.
    void journalMovedAside(const QString& copy);
    // The journal could not be read: a run could not be carried on.
    void journalUnreadable(const QString& reason);

    void retryStatus(const QString& text);
    // rows: the run as the journal holds it afterwards, in serial order.
    void retryFinished(const corvane::RetryResult& result, const QList<corvane::JournalRow>& rows);

private:
    class Observer;

    void startTask(std::function<void()> task);
    // Called on the worker: runs report on the GUI thread unless shut down by then.
    void post(std::function<void()> report);

    // On the worker: the run with its journal, when there is one.
    void collect(const SearchInput& input, qint64 runId, const RunStart& start, std::shared_ptr<RunLock> lock);
    void reportJournalTrouble(const QString& reason);
    // On the worker: opens the journal and tells when a damaged one was moved aside.
    bool openJournal(Journal& journal);

    RunState m_state;
    CancellablePageSource& m_pages;
    QString m_journalPath;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_troubleTold{false};
    QThread m_thread;
    QObject* m_workerContext = nullptr;
    std::atomic<int> m_rowsCollected{0};
    std::atomic<int> m_rowsAtCancel{0};
    bool m_busy = false;
    bool m_shutDown = false;
};

} // namespace corvane

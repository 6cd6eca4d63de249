#pragma once

#include "export/export_writer.h"
#include "portal/company_record.h"
#include "session/run_history.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

namespace corvane {

// What an action of the history is about: a run (on its own or a search of a job), or a job
// whole.
struct HistoryPick
{
    HistoryEntry entry;
    qint64 run = 0; // the run; 0: the job whole
    std::optional<RunSummary> runOf() const;
    bool isJob() const { return run == 0; }
};

// Reads and changes the journal for the history on a thread of its own, so a large journal
// never holds up the window, and the history can be looked at while a run goes on (the
// window's own worker is busy with it then). Answers come as signals on the GUI thread.
class HistoryReader : public QObject
{
    Q_OBJECT

public:
    explicit HistoryReader(const QString& journalPath, QObject* parent = nullptr);
    ~HistoryReader() override;

    void list();
    // The rows a "查看" shows, in serial order (a job's in the job's order), marks included.
    void readRows(const HistoryPick& pick, int purpose);
    // The run as it stands now, when it can still be carried on.
    void checkResumable(qint64 runId);
    void exportTo(const HistoryPick& pick, const QString& path, ExportFormat format);
    void remove(const HistoryPick& pick);
    void forget(const KnownScope& scope);

signals:
    // error: why the journal cannot be read (entries empty then).
    void listed(const QList<corvane::HistoryEntry>& entries, const QString& error);
    // sources: each row's search, for a job.
    void rowsRead(const corvane::HistoryPick& pick, int purpose, const QList<corvane::CollectedRow>& rows,
                  const QList<corvane::JobSearch>& sources, const QString& error);
    // run: set when it can be carried on; otherwise error says why.
    void resumable(const std::optional<corvane::RunSummary>& run, const QString& error);
    void exported(const QString& path, int rows, const QString& error);
    // error empty: deleted.
    void removed(const corvane::HistoryPick& pick, const QString& error);
    // error empty: count companies forgotten.
    void forgotten(int count, const QString& error);

private:
    void run(std::function<void()> task);
    void post(std::function<void()> answer);

    QString m_path;
    QThread m_thread;
    QObject* m_context = nullptr;
    std::atomic<bool> m_closing{false};
};

} // namespace corvane

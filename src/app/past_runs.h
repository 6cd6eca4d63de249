#pragma once

#include "app/history_dialog.h"
#include "app/history_reader.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace corvane {

class ExportController;

// The window's history of past runs: the "采集记录…" dialog and what its buttons do. The journal
// is read and changed on the reader's thread; what concerns the grid or a run is handed to the
// window through the signals.
class PastRuns : public QObject
{
    Q_OBJECT

public:
    PastRuns(QWidget* window, const QString& journalPath, ExportController* exporter);

    // Shows the dialog (or raises it) and reads the list afresh.
    void open();
    // The window collects: the list can be looked at, its actions wait. A run that ended is
    // listed afresh.
    void setBusy(bool busy);
    HistoryDialog* dialog() const { return m_dialog; }

signals:
    // Rows to put into the grid, marks included; retry: collect the failed companies again after.
    // sources: each row's search, for a job (shown in the grid's two last columns).
    void showRows(const corvane::HistoryPick& pick, const QList<corvane::CollectedRow>& rows,
                  const QList<corvane::JobSearch>& sources, bool retry);
    void resumeRun(const corvane::RunSummary& run); // a run of a job: the job whole
    void exported(const QString& path, int rows);
    // What was deleted: a run on its own, or a job.
    void deleted(qint64 runId, qint64 jobId);

private:
    enum Purpose { View = 0, Retry = 1 };

    void ensureDialog();
    void tell(const QString& text);
    void exportPick(const HistoryPick& pick);
    void confirmDelete(const HistoryPick& pick);
    void confirmForget(const HistoryPick& pick);
    void onRowsRead(const HistoryPick& pick, int purpose, const QList<CollectedRow>& rows,
                    const QList<JobSearch>& sources, const QString& error);

    QWidget* m_window;
    ExportController* m_exporter;
    HistoryReader* m_reader;
    QPointer<HistoryDialog> m_dialog;
    bool m_busy = false;
};

} // namespace corvane

#pragma once

#include "journal/journal_types.h"
#include "workflow/collection_run.h"
#include "workflow/retry_run.h"

namespace corvane {

class RunRecorder;

// Passes a run's reports on to the front end and keeps its pages, rows and failures in the
// journal. Without a recorder it only passes them on.
class JournalingObserver : public RunObserver
{
public:
    JournalingObserver(RunObserver& inner, RunRecorder* recorder);

    void runStatus(StatusLineKind kind, const QString& text) override;
    void runProgressRange(int maximum) override;
    void runProgressValue(int value) override;
    void runRowAdded(const CollectedRow& row) override;
    void runPageRead(int page, int entries, bool failed, int failedPages) override;
    void runFailedPages(int failedPages) override;
    void runPageEnded(int page) override;
    void runCompanySkipped(int page, int position) override;

private:
    RunObserver& m_inner;
    RunRecorder* m_recorder;
};

// Where an interrupted run goes on: at the first page holding fewer rows than its list had
// entries, or after the last page read. Also how far the run had come. The companies it passed
// over (skipped) count as done.
struct ResumePoint
{
    RunStart start;
    int remainingCount = 0;
};
ResumePoint ResumePointOf(const RunSummary& run, const QList<CollectedRow>& rows, const QList<ListedPage>& pages,
                          const QList<JournalPosition>& skipped = {});

} // namespace corvane

#pragma once

#include "journal/journal_types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvane {

class JournaledRuns;

// One line of the journal's history: a run on its own, or a job with the runs of its searches.
struct HistoryEntry
{
    qint64 run = 0; // a run on its own; 0 for a job
    qint64 job = 0; // a job; 0 for a run on its own
    QDateTime started;
    QList<JobSearch> searches; // a run's one search, or the job's in order
    RunStatus status = RunStatus::Running;
    bool held = false; // a live program holds the run, the job or one of the job's runs
    bool introductionsWanted = false;
    bool withSource = false; // a job whose rows carry their search
    int rows = 0;
    int failedPages = 0;
    QStringList rulesFiles; // the users' page rules files its runs read with; none: the built-in rules
    // A job's search k ran as searchRuns[k] (0: no run, then outcomes[k] says why); a run on its
    // own is its one search.
    QList<RunSummary> runs; // the runs, in the job's order
    QList<qint64> searchRuns;
    QList<SearchOutcome> outcomes;
};

// The journal's runs on their own and its jobs, newest first; nullopt when they cannot be read
// (runs.error() says why). Reads two lists: fast on a large journal.
std::optional<QList<HistoryEntry>> ReadHistory(JournaledRuns& runs);

} // namespace corvane

#pragma once

#include "portal/company_record.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

namespace corvane {

// Stored as numbers: never renumber.
enum class RunStatus : int {
    Running = 0,
    Completed = 1,
    Cancelled = 2,   // the user's cancel
    Interrupted = 3, // a closed window, a signal, or a process that died (found by its free lock)
    Abandoned = 4,   // declined for resume: never offered again
};

// What a run was started with.
struct RunInfo
{
    QString keyword; // raw texts of the keyword and region boxes
    QString region;
    bool introductionsWanted = false;
    int count = 0; // from the probe
    int pageLimit = 0;
    // The page rules the run read with: a hash of the rules text, and the user's file it came
    // from (empty for the built-in rules).
    QString rulesHash = {};
    QString rulesPath = {};
    // The job the run is a search of, and which search (from 1); 0 for a run on its own.
    qint64 job = 0;
    int jobPosition = 0;
    int jobSearches = 0; // how many searches that job has (read only)
    // Companies the journal already knows are passed over (a resume keeps the mode).
    bool onlyNew = false;
};

// One search of a job: the texts a keyword and a region box would hold.
struct JobSearch
{
    QString keyword;
    QString region;

    bool operator==(const JobSearch&) const = default;
};

// What became of a job's search that has no run (stored as numbers: never renumber).
enum class SearchOutcome : int {
    NotStarted = 0,
    NothingFound = 1, // the probe found no company
    ProbeFailed = 2,
};

// What a job was started with: its searches in order, and how its rows are written.
struct JobInfo
{
    QList<JobSearch> searches;
    bool introductionsWanted = false;
    bool withSource = false; // the rows carry the search that found each company
    bool onlyNew = false;    // companies the journal already knows are passed over
};

struct JobSummary
{
    qint64 id = 0;
    JobInfo info;
    QDateTime started;
    RunStatus status = RunStatus::Running; // Running, Completed or Interrupted
    bool held = false; // a live process holds its lock; looked at only while it says running
    QList<qint64> runs; // the run of each search, in order; 0 for a search without one
    QList<SearchOutcome> outcomes; // of each search without a run
};

// A place on a run's result pages: of a row, or of a company the run passed over because its
// job already had it.
struct JournalPosition
{
    int page = 0;
    int position = 0;

    bool operator==(const JournalPosition&) const = default;
};

struct RunSummary
{
    qint64 id = 0;
    RunInfo info;
    QDateTime started;
    QDateTime ended; // invalid while running
    RunStatus status = RunStatus::Running;
    int failedPages = 0; // failed fetches, as the completion line counts them
    int rows = 0;
    bool held = false; // a live process holds its lock; looked at only while it says running
};

// A company the journal knows: collected whole once, by this run (of this job, 0 for none), at
// that time. Kept when its run is pruned.
struct KnownCompany
{
    QString identity;
    qint64 run = 0;
    qint64 job = 0;
    QDateTime collected;
};

// Which known companies a forgetting means.
struct KnownScope
{
    enum class Of { All, Run, Job };
    Of of = Of::All;
    qint64 id = 0;
};

QString RunStatusName(RunStatus status);

// The time a journal stamps runs with; an empty one stands for the system's clock.
using JournalClock = std::function<QDateTime()>;

} // namespace corvane

#pragma once

#include "journal/journal_types.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace corvane {

// How long a write waits for another process's transaction before it gives up.
inline constexpr int kJournalBusyTimeoutMs = 15000;
// Runs kept; older ones go with their rows when a new run starts.
inline constexpr int kJournalRunsKept = 100;

// The run journal: one SQLite file shared by the window and corvane-collect (WAL, so both can
// collect at once). One object is one connection; use it from one thread at a time.
class Journal
{
public:
    Journal();
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // journal.sqlite3 in the application data folder.
    static QString DefaultPath();

    // Opens or creates the file. A file that is not a database, or fails its check, is moved
    // aside (brokenCopy() names where) and a new one is started. A newer schema, a folder that
    // cannot be written, or any other failure leaves the file as it is and returns false.
    bool open(const QString& path);
    QString path() const;
    QString error() const;      // why the last call failed
    QString brokenCopy() const; // where a broken file went, when open() moved one aside

    // Reading. A run's status reads Interrupted when it says running but nobody holds its lock.
    QList<RunSummary> runs();
    std::optional<RunSummary> run(qint64 id);
    QList<JournalRow> rows(qint64 runId); // in serial order
    QList<JournalPage> pages(qint64 runId);

    // Writing; each call is its own transaction unless inside begin()/commit().
    std::optional<qint64> createRun(const RunInfo& info); // also drops runs beyond the newest kept
    bool setStatus(qint64 runId, RunStatus status);        // a final status stamps the end time
    bool setFailedPages(qint64 runId, int failedPages);
    bool putPage(qint64 runId, const JournalPage& page);
    bool putRow(qint64 runId, const JournalRow& row); // replaces the row at the same identity
    bool renumber(qint64 runId); // serials 1..n in page and position order

    bool begin();
    bool commit();
    void rollback();
    // Whether a commit waits for the disk (survives a power cut) or only for the system (survives
    // a killed process); the next commit to wait for the disk also secures the ones before it.
    void setDurable(bool waitForDisk);
    // Rewrites the run's record unchanged: a commit with something in it.
    bool touchRun(qint64 runId);

    // Limits the file to this many pages, as a full disk would.
    void limitPages(int pages);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane

#pragma once

// Private to src/journal: the state behind a Journal, shared by the files that make it up
// (journal.cpp: writes and journal_reads.cpp: reads, both through journal_sql.h;
// journal_connection.cpp: the connection and its busy waits; journal_schema.cpp: what a file
// is and its tables; journal_creation.cpp: how a new file comes to be; journal_retention.cpp:
// pruning; journal_known.cpp: the companies collected so far).

#include "journal/journal.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include <sqlite3.h>

namespace corvane {

struct Journal::Impl
{
    using WaitClock = std::chrono::steady_clock;

    sqlite3* db = nullptr;
    QString path;
    QString error;
    QString brokenCopy;
    bool readFailed = false;
    int runsKept = kJournalRunsKept;
    qint64 bytesKept = kJournalBytesKept;
    const std::atomic<bool>* stop = nullptr;
    JournalClock clock;
    // One wait for a busy journal per step: the first busy answer starts it, and once it has run
    // out the step fails instead of waiting again.
    WaitClock::time_point busySince;
    bool busyWaiting = false;
    bool busySpent = false;
    // The statements of the writes a run makes again and again.
    sqlite3_stmt* putRow = nullptr;
    sqlite3_stmt* putPage = nullptr;
    sqlite3_stmt* setFailedPages = nullptr;
    sqlite3_stmt* putKnown = nullptr;
    sqlite3_stmt* findKnown = nullptr;
    // Commits wait for the disk (setDurable), and the connection's changes up to the last of them
    // that did; -1: a change that must reach the disk at the close whatever the count says.
    bool waitsForDisk = false;
    qint64 changesOnDisk = 0;

    ~Impl() { close(); }

    // journal_connection.cpp
    bool openFile(int flags);
    void close();
    // The file's content on disk; its name as SQLite spells it (UTF-8 on Windows).
    static bool SyncToDisk(const QByteArray& file);
    void newStep();
    void newWriteStep();
    static int onBusy(void* self, int);
    bool fail(const QString& what);
    bool readError(const QString& what);
    // A read starts afresh: its own busy wait, no failure yet; false (a failed read) when closed.
    bool startRead();
    bool exec(const char* sql);
    std::optional<QString> answer(const char* sql);
    qint64 pragmaNumber(const char* sql);
    QDateTime timeNow() const;

    // journal_creation.cpp
    bool createFile();
    void sweepLeftovers();

    // journal_schema.cpp
    bool admitExisting();
    // building: a new file made under another name (see createFile).
    bool prepareSchema(bool building = false);
    bool inWalMode();
    void narrowKnownJobIndex();
    void rememberChecked();
    bool renumber(qint64 runId);
    bool readJobParts(JobSummary& job);
    bool renumberRun(qint64 runId);
    bool renumberJob(qint64 jobId);
    bool renumberRows(const char* from, const char* order, const char* runs, qint64 id);

    // journal_known.cpp
    bool noteKnown(qint64 runId, const CollectedRow& row);
    bool fillKnown();
    bool noteKnownAt(qint64 runId, const CollectedRow& row);

    // journal_retention.cpp
    int pruneFor(qint64 newest);
    void giveBackRoom();
    bool deleteRun(qint64 id);
    bool deleteJob(qint64 id);
    bool deleteWhole(Journal& journal, const QString& what, const std::function<bool()>& remove);

private:
    enum class Kind { Empty, Ours, Foreign, Unreadable };

    int check();
    int checkPart(const char* sql);
    Kind kindOfFile();
    qint64 userVersion();
    bool tablesAreOurs();
    bool holdsCode();
    bool moveAside();
    bool upgradeFrom(qint64 version);
    bool makeSerialsUnique();
    bool setIdentity();

    int prune(qint64 newest);
    qint64 usedBytes();
};

} // namespace corvane

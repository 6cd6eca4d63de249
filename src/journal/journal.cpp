/*
 * Implements opening the journal and all of its writes, with the connection's state kept in the
 * Impl behind d. open() must succeed before anything else works: it resets that state, checks the
 * folder and path, admits or creates the file, opens it read-write and prepares the schema. Each
 * write goes through JournalSql::write, given the text that names what failed. A write outside
 * begin()/commit() is a transaction of its own. createRun, createJob and recordRules group their
 * statements in a JournalTransaction, so all of them land or none do.
 */
#include "journal/journal.h"

#include "journal/journal_sql.h"
#include "journal/journal_texts.h"
#include "startup/file_access.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane {

namespace {

// Every status but Running counts as final, so any status added later also stamps an end time.
bool IsFinal(RunStatus status)
{
    return status != RunStatus::Running;
}

// The end time a final status stamps; none while running.
std::optional<qint64> EndStamp(const QDateTime& now, RunStatus status)
{
    // Running yields nullopt; any other status yields timeNow() in milliseconds since the epoch.
    return IsFinal(status) ? std::optional<qint64>(now.toMSecsSinceEpoch()) : std::nullopt;
}

} // namespace

// Without a clock, timeNow() falls back to the current UTC time.
Journal::Journal()
    : d(std::make_unique<Impl>())
{
}

Journal::Journal(JournalClock clock)
    : d(std::make_unique<Impl>())
{
    d->clock = std::move(clock);
}

Journal::~Journal() = default;

QString Journal::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journal.sqlite3");
}

void Journal::setStopFlag(const std::atomic<bool>* stop)
{
    // Only the pointer is kept, and onBusy reads it on every busy callback, so the flag must
    // outlive this connection or be replaced with nullptr.
    d->stop = stop;
}

void Journal::setRetention(int runs, qint64 bytes)
{
    // Read by pruneFor when createRun runs, so new limits apply from the next run created.
    d->runsKept = runs;
    d->bytesKept = bytes;
}

bool Journal::open(const QString& path)
{
    // Closing first finalizes the cached statements and may flush the old connection's WAL, so an
    // open on another path starts from a clean state.
    d->close();
    d->path = path;
    d->error.clear();
    d->brokenCopy.clear();
    // The whole open, including any busy waits, shares a single timeout.
    d->newStep();

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return d->fail(texts::kJournalNoFolder.arg(QDir::toNativeSeparators(folder)));
    const QFileInfo file(path);
    const bool existed = file.exists();
    // A pipe or a device would hang the open or be destroyed by it.
    if (existed && !file.isFile())
        return d->fail(texts::kJournalWithReason.arg(
            QDir::toNativeSeparators(path), FileProblemText(file.isDir() ? FileProblem::IsFolder : FileProblem::NotRegular)));
    // admitExisting may refuse the file or move it aside; after a move the path no longer exists,
    // so a new file is created below.
    if (existed && !d->admitExisting())
        return false;
    // SQLite would say only that it cannot open it, after a second try that names another cause.
    if (const FileProblem problem = existed ? FileProblem::None : FolderWriteProblem(folder); problem != FileProblem::None)
        return d->fail(texts::kJournalWithReason.arg(texts::kJournalCannotOpen.arg(QDir::toNativeSeparators(path)),
                                                     FileProblemText(problem)));
    // A new journal, or one after the broken file was moved aside.
    if (!QFileInfo::exists(path) && !d->createFile())
        return false;
    // Read-write without SQLITE_OPEN_CREATE: a file that vanished since the checks makes the open
    // fail instead of leaving an empty database.
    if (!d->openFile(SQLITE_OPEN_READWRITE))
        return false;
    // What a closing connection would move from the WAL into the file is safe in the WAL already
    // (committed, and on disk once a durable commit came after it); the next open reads it there,
    // and SQLite moves it over once the WAL has grown.
    sqlite3_db_config(d->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Closing leaves d->db null, so every later call fails at its d->db check until open()
    // succeeds again.
    if (!d->prepareSchema()) {
        d->close();
        return false;
    }
    d->rememberChecked();
    return true;
}

QString Journal::path() const
{
    return d->path;
}

QString Journal::error() const
{
    return d->error;
}

QString Journal::brokenCopy() const
{
    return d->brokenCopy;
}

std::optional<qint64> Journal::createRun(const RunInfo& info, const std::function<bool(qint64)>& hold)
{
    if (!d->db)
        return std::nullopt;
    // Inside a caller's transaction it is part of it; otherwise it is one of its own.
    const bool ownTransaction = sqlite3_get_autocommit(d->db) != 0;
    std::optional<JournalTransaction> transaction;
    if (ownTransaction && !transaction.emplace(*this).begun())
        return std::nullopt;
    // A job of 0 or less marks a run outside any job; both job and job_position are then stored as
    // no value.
    const std::optional<qint64> job = info.job > 0 ? std::optional<qint64>(info.job) : std::nullopt;
    const std::optional<qint64> position = info.job > 0 ? std::optional<qint64>(info.jobPosition) : std::nullopt;
    if (!JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalRun),
                           "INSERT INTO runs(keyword, region, introductions, count, page_limit, started_ms, status,"
                           " rules_hash, rules_path, job, job_position, only_new)"
                           " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)",
                           nullptr, info.keyword, info.region, info.introductionsWanted ? 1 : 0, info.count,
                           info.pageLimit, d->timeNow().toMSecsSinceEpoch(), int(RunStatus::Running), info.rulesHash,
                           info.rulesPath, job, position, info.onlyNew ? 1 : 0))
        return std::nullopt;
    // Read right after the runs insert, before the run_rules insert changes the last row id.
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    // The first run_rules entry holds the starting rules, so the rules history begins with them.
    if (!JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalRun),
                           "INSERT INTO run_rules(run, at_ms, rules_hash, rules_path) VALUES(?1, ?2, ?3, ?4)", nullptr,
                           id, d->timeNow().toMSecsSinceEpoch(), info.rulesHash, info.rulesPath))
        return std::nullopt;
    // Returning here destroys the transaction, which rolls back both inserts. Inside a caller's
    // transaction nothing is undone here; the caller must roll back.
    if (hold && !hold(id)) {
        d->error = texts::kJournalCannotLockRun;
        return std::nullopt;
    }
    // Pruning happens in the same transaction and is given the new run's id as the newest.
    const int pruned = d->pruneFor(id);
    if (transaction && !transaction->commit())
        return std::nullopt;
    // Only after this call committed its own transaction; inside a caller's, the deletions are not
    // yet committed.
    if (pruned > 0 && ownTransaction)
        d->giveBackRoom();
    return id;
}

std::optional<qint64> Journal::createJob(const JobInfo& info, const std::function<bool(qint64)>& hold)
{
    if (!d->db)
        return std::nullopt;
    // Always begins its own transaction, so a call inside begin()/commit() fails: SQLite refuses a
    // BEGIN within a transaction.
    JournalTransaction transaction(*this);
    if (!transaction.begun())
        return std::nullopt;
    const QString failed = texts::kJournalCannotRecord.arg(texts::kJournalJob);
    if (!JournalSql::write(*d, failed, "INSERT INTO jobs(introductions, with_source, started_ms, status, only_new)"
                           " VALUES(?1, ?2, ?3, ?4, ?5)",
                           nullptr, info.introductionsWanted ? 1 : 0, info.withSource ? 1 : 0,
                           d->timeNow().toMSecsSinceEpoch(), int(RunStatus::Running), info.onlyNew ? 1 : 0))
        return std::nullopt;
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    // Positions count from 1, so the first search is stored at position 1.
    for (qsizetype i = 0; i < info.searches.size(); ++i) {
        if (!JournalSql::write(*d, failed, "INSERT INTO job_searches(job, position, keyword, region) VALUES(?1, ?2, ?3, ?4)",
                               nullptr, id, int(i + 1), info.searches[i].keyword, info.searches[i].region))
            return std::nullopt;
    }
    if (hold && !hold(id)) {
        d->error = texts::kJournalCannotLockJob;
        return std::nullopt;
    }
    if (!transaction.commit())
        return std::nullopt;
    return id;
}

bool Journal::setJobStatus(qint64 jobId, RunStatus status)
{
    return JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalJobState),
                             "UPDATE jobs SET status = ?2, ended_ms = ?3 WHERE id = ?1", nullptr, jobId, int(status),
                             EndStamp(d->timeNow(), status));
}

bool Journal::setSearchOutcome(qint64 jobId, int position, SearchOutcome outcome)
{
    return JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalSearch),
                             "UPDATE job_searches SET outcome = ?3 WHERE job = ?1 AND position = ?2", nullptr, jobId,
                             position, int(outcome));
}

// OR IGNORE: a position already recorded as skipped is left alone, and the call still succeeds.
bool Journal::putSkipped(qint64 runId, const JournalPosition& position)
{
    return JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalSkipped),
                             "INSERT OR IGNORE INTO skipped(run, page, position) VALUES(?1, ?2, ?3)", nullptr, runId,
                             position.page, position.position);
}

bool Journal::setStatus(qint64 runId, RunStatus status)
{
    return JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalRunState),
                             "UPDATE runs SET status = ?2, ended_ms = ?3 WHERE id = ?1", nullptr, runId, int(status),
                             EndStamp(d->timeNow(), status));
}

// Uses the statement cached in d->setFailedPages; close() finalizes it.
bool Journal::setFailedPages(qint64 runId, int failedPages)
{
    return JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalFailedPages),
                             "UPDATE runs SET failed_pages = ?2 WHERE id = ?1", &d->setFailedPages, runId, failedPages);
}

// Both writes share one transaction, so the history and the run's current rules cannot disagree.
// As with createJob, it cannot run inside begin()/commit().
bool Journal::recordRules(qint64 runId, const QString& rulesHash, const QString& rulesPath)
{
    JournalTransaction transaction(*this);
    return transaction.begun()
           && JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalRun),
                                "INSERT INTO run_rules(run, at_ms, rules_hash, rules_path) VALUES(?1, ?2, ?3, ?4)",
                                nullptr, runId, d->timeNow().toMSecsSinceEpoch(), rulesHash, rulesPath)
           && JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalRun),
                                "UPDATE runs SET rules_hash = ?2, rules_path = ?3 WHERE id = ?1", nullptr, runId,
                                rulesHash, rulesPath)
           && transaction.commit();
}

// OR REPLACE: writing a page that collides with a stored one on a unique key replaces it instead
// of failing.
bool Journal::putPage(qint64 runId, const ListedPage& page)
{
    return JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalPage),
                             "INSERT OR REPLACE INTO pages(run, page, entries, failed) VALUES(?1, ?2, ?3, ?4)",
                             &d->putPage, runId, page.page, page.entries, page.failed ? 1 : 0);
}

// Only this page is affected. For example, page 3 and position 5 delete 3/5, 3/6 and later rows of
// page 3, but never 4/1.
bool Journal::dropRowsFrom(qint64 runId, int page, int position)
{
    return JournalSql::write(*d, texts::kJournalCannotDelete.arg(texts::kJournalRows),
                             "DELETE FROM rows WHERE run = ?1 AND page = ?2 AND position >= ?3", nullptr, runId, page,
                             position);
}

bool Journal::dropRow(qint64 runId, const JournalPosition& position)
{
    return JournalSql::write(*d, texts::kJournalCannotDelete.arg(texts::kJournalRow),
                             "DELETE FROM rows WHERE run = ?1 AND page = ?2 AND position = ?3", nullptr, runId,
                             position.page, position.position);
}

// The record must hold cells 0 to 10; ColSerial's cell, read as an integer, is also stored as the
// serial. noteKnown runs only when the write succeeded.
bool Journal::putRow(qint64 runId, const CollectedRow& row)
{
    // An upsert, not INSERT OR REPLACE: a replace would quietly delete another row holding the
    // same serial.
    const CompanyRecord& r = row.record;
    // A company written whole becomes known in the same transaction.
    return JournalSql::write(
        *d, texts::kJournalCannotRecord.arg(texts::kJournalRow),
        "INSERT INTO rows(run, page, position, serial, failures, link, entry_name, entry_province, entry_business,"
        " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10)"
        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)"
        " ON CONFLICT(run, page, position) DO UPDATE SET serial = excluded.serial,"
        " failures = excluded.failures, link = excluded.link, entry_name = excluded.entry_name,"
        " entry_province = excluded.entry_province, entry_business = excluded.entry_business,"
        " c0 = excluded.c0, c1 = excluded.c1, c2 = excluded.c2, c3 = excluded.c3, c4 = excluded.c4,"
        " c5 = excluded.c5, c6 = excluded.c6, c7 = excluded.c7, c8 = excluded.c8, c9 = excluded.c9,"
        " c10 = excluded.c10",
        &d->putRow, runId, row.page, row.position, r[ColSerial].toLongLong(), row.failures, row.entry.link,
        row.entry.name, row.entry.province, row.entry.mainBusiness, r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
        r[8], r[9], r[10])
           && d->noteKnown(runId, row);
}

bool Journal::renumber(qint64 runId)
{
    return d->db && d->renumber(runId);
}

bool Journal::begin()
{
    // One busy wait covers the whole transaction. BEGIN IMMEDIATE takes the write lock now, so
    // another writer's lock makes begin() wait or fail, never a later write.
    d->newStep();
    return d->db && (d->exec("BEGIN IMMEDIATE") || d->fail(texts::kJournalWithReason.arg(texts::kJournalCannotWrite, d->error)));
}

bool Journal::commit()
{
    if (!d->db)
        return false;
    // After a commit that waited for the disk, the change count is saved so close() can skip the
    // WAL flush. A -1 is kept so that flush still happens.
    if (d->exec("COMMIT")) {
        if (d->waitsForDisk && d->changesOnDisk >= 0)
            d->changesOnDisk = sqlite3_total_changes64(d->db);
        return true;
    }
    // Saved first, because rollback's exec may overwrite d->error.
    const QString reason = d->error;
    rollback();
    d->error = texts::kJournalWithReason.arg(texts::kJournalCannotWrite, reason);
    return false;
}

void Journal::rollback()
{
    // A failed COMMIT may already have ended the transaction, so ROLLBACK runs only while one is
    // still open.
    if (d->db && !sqlite3_get_autocommit(d->db))
        d->exec("ROLLBACK");
}

void Journal::setDurable(bool waitForDisk)
{
    if (d->db && d->exec(waitForDisk ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL"))
        d->waitsForDisk = waitForDisk;
}

bool Journal::durable()
{
    // synchronous reads 2 for FULL and 3 for EXTRA; a failed read gives -1, which counts as not
    // durable.
    return d->db && d->pragmaNumber("PRAGMA synchronous") >= 2; // FULL or EXTRA
}

// No cached statement: each sync is rare next to the row writes.
bool Journal::touchRun(qint64 runId)
{
    // A value that changes: SQLite leaves a page alone that would not, and a commit that writes
    // nothing waits for nothing.
    return JournalSql::write(*d, texts::kJournalCannotRecord.arg(texts::kJournalRun),
                             "UPDATE runs SET synced = synced + 1 WHERE id = ?1", nullptr, runId);
}

} // namespace corvane

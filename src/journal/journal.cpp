#include "journal/journal.h"

#include "journal/journal_connection.h"
#include "journal/journal_statement.h"
#include "journal/journal_texts.h"
#include "journal/run_lock.h"
#include "startup/file_access.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace corvane {

namespace {

bool IsFinal(RunStatus status)
{
    return status != RunStatus::Running;
}

const char* const kRunColumns =
    "SELECT id, keyword, region, introductions, count, page_limit, started_ms, ended_ms, status, failed_pages,"
    " (SELECT count(*) FROM rows WHERE rows.run = runs.id), rules_hash, rules_path, ifnull(job, 0),"
    " ifnull(job_position, 0), (SELECT count(*) FROM job_searches WHERE job_searches.job = runs.job) FROM runs";

const char* const kJobColumns = "SELECT id, introductions, with_source, started_ms, status FROM jobs";

// A run as kRunColumns lists it.
RunSummary ReadRun(Statement& st, const QString& journalPath)
{
    RunSummary run;
    run.id = st.integer(0);
    run.info.keyword = st.text(1);
    run.info.region = st.text(2);
    run.info.introductionsWanted = st.integer(3) != 0;
    run.info.count = int(st.integer(4));
    run.info.pageLimit = int(st.integer(5));
    run.started = QDateTime::fromMSecsSinceEpoch(st.integer(6));
    if (!st.isNull(7))
        run.ended = QDateTime::fromMSecsSinceEpoch(st.integer(7));
    run.status = static_cast<RunStatus>(st.integer(8));
    run.failedPages = int(st.integer(9));
    run.rows = int(st.integer(10));
    run.info.rulesHash = st.text(11);
    run.info.rulesPath = st.text(12);
    run.info.job = st.integer(13);
    run.info.jobPosition = int(st.integer(14));
    run.info.jobSearches = int(st.integer(15));
    if (run.status == RunStatus::Running) {
        run.held = RunLock::IsHeld(journalPath, run.id);
        if (!run.held)
            run.status = RunStatus::Interrupted;
    }
    return run;
}

// A job as kJobColumns lists it, without its searches and runs.
JobSummary ReadJob(Statement& st, const QString& journalPath)
{
    JobSummary job;
    job.id = st.integer(0);
    job.info.introductionsWanted = st.integer(1) != 0;
    job.info.withSource = st.integer(2) != 0;
    job.started = QDateTime::fromMSecsSinceEpoch(st.integer(3));
    job.status = static_cast<RunStatus>(st.integer(4));
    if (job.status == RunStatus::Running) {
        job.held = RunLock::IsHeld(journalPath, job.id, RunLock::Of::Job);
        if (!job.held)
            job.status = RunStatus::Interrupted;
    }
    return job;
}

} // namespace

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
    d->stop = stop;
}

void Journal::setRetention(int runs, qint64 bytes)
{
    d->runsKept = runs;
    d->bytesKept = bytes;
}

bool Journal::open(const QString& path)
{
    d->close();
    d->path = path;
    d->error.clear();
    d->brokenCopy.clear();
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
    if (existed && !d->admitExisting())
        return false;
    // SQLite would say only that it cannot open it, after a second try that names another cause.
    if (const FileProblem problem = existed ? FileProblem::None : FolderWriteProblem(folder); problem != FileProblem::None)
        return d->fail(texts::kJournalWithReason.arg(texts::kJournalCannotOpen.arg(QDir::toNativeSeparators(path)),
                                                     FileProblemText(problem)));
    if (!d->openFile(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        return false;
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

QList<RunSummary> Journal::runs()
{
    QList<RunSummary> list;
    if (!d->startRead())
        return list;
    Statement st(d->db, (QByteArray(kRunColumns) + " ORDER BY id DESC").constData());
    int rc = SQLITE_ROW;
    while ((rc = st.step()) == SQLITE_ROW)
        list.append(ReadRun(st, d->path));
    if (rc != SQLITE_DONE)
        d->readError(texts::kJournalCannotRead.arg(texts::kJournalRuns));
    return list;
}

std::optional<RunSummary> Journal::run(qint64 id)
{
    if (!d->startRead())
        return std::nullopt;
    Statement st(d->db, (QByteArray(kRunColumns) + " WHERE id = ?1").constData());
    st.bind(1, id);
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        return ReadRun(st, d->path);
    if (rc != SQLITE_DONE)
        d->readError(texts::kJournalCannotRead.arg(texts::kJournalRun));
    return std::nullopt;
}

QList<JournalRow> Journal::rows(qint64 runId)
{
    QList<JournalRow> list;
    if (!d->startRead())
        return list;
    Statement st(d->db, "SELECT page, position, serial, failures, link, entry_name, entry_province, entry_business,"
                        " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10"
                        " FROM rows WHERE run = ?1 ORDER BY serial, page, position");
    st.bind(1, runId);
    int rc = SQLITE_ROW;
    while ((rc = st.step()) == SQLITE_ROW) {
        JournalRow row;
        row.page = int(st.integer(0));
        row.position = int(st.integer(1));
        row.serial = int(st.integer(2));
        row.failures = int(st.integer(3));
        row.entry = {st.text(4), st.text(5), st.text(6), st.text(7)};
        for (int c = 0; c < ColumnCount; ++c)
            row.record[c] = st.text(8 + c);
        list.append(row);
    }
    if (rc != SQLITE_DONE)
        d->readError(texts::kJournalCannotRead.arg(texts::kJournalRows));
    return list;
}

QList<JournalPage> Journal::pages(qint64 runId)
{
    QList<JournalPage> list;
    if (!d->startRead())
        return list;
    Statement st(d->db, "SELECT page, entries, failed FROM pages WHERE run = ?1 ORDER BY page");
    st.bind(1, runId);
    int rc = SQLITE_ROW;
    while ((rc = st.step()) == SQLITE_ROW)
        list.append({int(st.integer(0)), int(st.integer(1)), st.integer(2) != 0});
    if (rc != SQLITE_DONE)
        d->readError(texts::kJournalCannotRead.arg(texts::kJournalPages));
    return list;
}

QList<JournalPosition> Journal::skipped(qint64 runId)
{
    QList<JournalPosition> list;
    if (!d->startRead())
        return list;
    Statement st(d->db, "SELECT page, position FROM skipped WHERE run = ?1 ORDER BY page, position");
    st.bind(1, runId);
    int rc = SQLITE_ROW;
    while ((rc = st.step()) == SQLITE_ROW)
        list.append({int(st.integer(0)), int(st.integer(1))});
    if (rc != SQLITE_DONE)
        d->readError(texts::kJournalCannotRead.arg(texts::kJournalSkipped));
    return list;
}

QList<JobSummary> Journal::jobs()
{
    QList<JobSummary> list;
    if (!d->startRead())
        return list;
    {
        Statement st(d->db, (QByteArray(kJobColumns) + " ORDER BY id DESC").constData());
        int rc = SQLITE_ROW;
        while ((rc = st.step()) == SQLITE_ROW)
            list.append(ReadJob(st, d->path));
        if (rc != SQLITE_DONE) {
            d->readError(texts::kJournalCannotRead.arg(texts::kJournalJobs));
            return list;
        }
    }
    for (JobSummary& job : list) {
        if (!d->readJobParts(job))
            break;
    }
    return list;
}

std::optional<JobSummary> Journal::job(qint64 id)
{
    if (!d->startRead())
        return std::nullopt;
    Statement st(d->db, (QByteArray(kJobColumns) + " WHERE id = ?1").constData());
    st.bind(1, id);
    const int rc = st.step();
    if (rc != SQLITE_ROW) {
        if (rc != SQLITE_DONE)
            d->readError(texts::kJournalCannotRead.arg(texts::kJournalJob));
        return std::nullopt;
    }
    JobSummary job = ReadJob(st, d->path);
    if (!d->readJobParts(job))
        return std::nullopt;
    return job;
}

// The job's searches, and the run each has so far.
bool Journal::Impl::readJobParts(JobSummary& job)
{
    Statement searches(db, "SELECT keyword, region, outcome FROM job_searches WHERE job = ?1 ORDER BY position");
    searches.bind(1, job.id);
    int rc = SQLITE_ROW;
    while ((rc = searches.step()) == SQLITE_ROW) {
        job.info.searches.append({searches.text(0), searches.text(1)});
        job.outcomes.append(static_cast<SearchOutcome>(searches.integer(2)));
    }
    if (rc != SQLITE_DONE)
        return readError(texts::kJournalCannotRead.arg(texts::kJournalJobSearches));
    job.runs = QList<qint64>(job.info.searches.size(), 0);
    Statement runs(db, "SELECT id, job_position FROM runs WHERE job = ?1");
    runs.bind(1, job.id);
    while ((rc = runs.step()) == SQLITE_ROW) {
        const qint64 position = runs.integer(1);
        if (position >= 1 && position <= job.runs.size())
            job.runs[position - 1] = runs.integer(0);
    }
    return rc == SQLITE_DONE || readError(texts::kJournalCannotRead.arg(texts::kJournalJobRuns));
}

bool Journal::lastReadFailed() const
{
    return d->readFailed;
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
    Statement st(d->db, "INSERT INTO runs(keyword, region, introductions, count, page_limit, started_ms, status,"
                        " rules_hash, rules_path, job, job_position) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    st.bind(1, info.keyword).bind(2, info.region).bind(3, info.introductionsWanted ? 1 : 0);
    st.bind(4, info.count).bind(5, info.pageLimit).bind(6, d->timeNow().toMSecsSinceEpoch());
    st.bind(7, int(RunStatus::Running)).bind(8, info.rulesHash).bind(9, info.rulesPath);
    if (info.job > 0)
        st.bind(10, info.job).bind(11, info.jobPosition);
    if (st.step() != SQLITE_DONE) {
        d->fail(texts::kJournalCannotRecord.arg(texts::kJournalRun));
        return std::nullopt;
    }
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    if (hold && !hold(id)) {
        d->error = texts::kJournalCannotLockRun;
        return std::nullopt;
    }
    const int pruned = d->pruneFor(id);
    if (transaction && !transaction->commit())
        return std::nullopt;
    if (pruned > 0 && ownTransaction)
        d->giveBackRoom();
    return id;
}

std::optional<qint64> Journal::createJob(const JobInfo& info, const std::function<bool(qint64)>& hold)
{
    if (!d->db)
        return std::nullopt;
    JournalTransaction transaction(*this);
    if (!transaction.begun())
        return std::nullopt;
    Statement st(d->db, "INSERT INTO jobs(introductions, with_source, started_ms, status) VALUES(?1, ?2, ?3, ?4)");
    st.bind(1, info.introductionsWanted ? 1 : 0).bind(2, info.withSource ? 1 : 0);
    st.bind(3, d->timeNow().toMSecsSinceEpoch()).bind(4, int(RunStatus::Running));
    if (st.step() != SQLITE_DONE) {
        d->fail(texts::kJournalCannotRecord.arg(texts::kJournalJob));
        return std::nullopt;
    }
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    for (qsizetype i = 0; i < info.searches.size(); ++i) {
        Statement search(d->db, "INSERT INTO job_searches(job, position, keyword, region) VALUES(?1, ?2, ?3, ?4)");
        search.bind(1, id).bind(2, int(i + 1)).bind(3, info.searches[i].keyword).bind(4, info.searches[i].region);
        if (search.step() != SQLITE_DONE) {
            d->fail(texts::kJournalCannotRecord.arg(texts::kJournalJob));
            return std::nullopt;
        }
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
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "UPDATE jobs SET status = ?2, ended_ms = ?3 WHERE id = ?1");
    st.bind(1, jobId).bind(2, int(status));
    if (IsFinal(status))
        st.bind(3, d->timeNow().toMSecsSinceEpoch());
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalJobState));
}

bool Journal::setSearchOutcome(qint64 jobId, int position, SearchOutcome outcome)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "UPDATE job_searches SET outcome = ?3 WHERE job = ?1 AND position = ?2");
    st.bind(1, jobId).bind(2, position).bind(3, int(outcome));
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalSearch));
}

bool Journal::putSkipped(qint64 runId, const JournalPosition& position)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "INSERT OR IGNORE INTO skipped(run, page, position) VALUES(?1, ?2, ?3)");
    st.bind(1, runId).bind(2, position.page).bind(3, position.position);
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalSkipped));
}

bool Journal::setStatus(qint64 runId, RunStatus status)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "UPDATE runs SET status = ?2, ended_ms = ?3 WHERE id = ?1");
    st.bind(1, runId).bind(2, int(status));
    if (IsFinal(status))
        st.bind(3, d->timeNow().toMSecsSinceEpoch());
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalRunState));
}

bool Journal::setFailedPages(qint64 runId, int failedPages)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "UPDATE runs SET failed_pages = ?2 WHERE id = ?1", &d->setFailedPages);
    st.bind(1, runId).bind(2, failedPages);
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalFailedPages));
}

bool Journal::putPage(qint64 runId, const JournalPage& page)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "INSERT OR REPLACE INTO pages(run, page, entries, failed) VALUES(?1, ?2, ?3, ?4)",
                 &d->putPage);
    st.bind(1, runId).bind(2, page.page).bind(3, page.entries).bind(4, page.failed ? 1 : 0);
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalPage));
}

bool Journal::dropRowsFrom(qint64 runId, int page, int position)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "DELETE FROM rows WHERE run = ?1 AND page = ?2 AND position >= ?3");
    st.bind(1, runId).bind(2, page).bind(3, position);
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotDelete.arg(texts::kJournalRows));
}

bool Journal::dropRow(qint64 runId, const JournalPosition& position)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "DELETE FROM rows WHERE run = ?1 AND page = ?2 AND position = ?3");
    st.bind(1, runId).bind(2, position.page).bind(3, position.position);
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotDelete.arg(texts::kJournalRow));
}

bool Journal::putRow(qint64 runId, const JournalRow& row)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    // An upsert, not INSERT OR REPLACE: a replace would quietly delete another row holding the
    // same serial.
    Statement st(d->db, "INSERT INTO rows(run, page, position, serial, failures,"
                        " link, entry_name, entry_province, entry_business,"
                        " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)"
                        " ON CONFLICT(run, page, position) DO UPDATE SET serial = excluded.serial,"
                        " failures = excluded.failures, link = excluded.link, entry_name = excluded.entry_name,"
                        " entry_province = excluded.entry_province, entry_business = excluded.entry_business,"
                        " c0 = excluded.c0, c1 = excluded.c1, c2 = excluded.c2, c3 = excluded.c3, c4 = excluded.c4,"
                        " c5 = excluded.c5, c6 = excluded.c6, c7 = excluded.c7, c8 = excluded.c8, c9 = excluded.c9,"
                        " c10 = excluded.c10",
                 &d->putRow);
    st.bind(1, runId).bind(2, row.page).bind(3, row.position).bind(4, row.serial).bind(5, row.failures);
    st.bind(6, row.entry.link).bind(7, row.entry.name).bind(8, row.entry.province).bind(9, row.entry.mainBusiness);
    for (int c = 0; c < ColumnCount; ++c)
        st.bind(10 + c, row.record[c]);
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalRow));
}

bool Journal::renumber(qint64 runId)
{
    return d->db && d->renumber(runId);
}

bool Journal::begin()
{
    d->newStep();
    return d->db && (d->exec("BEGIN IMMEDIATE") || d->fail(texts::kJournalWithReason.arg(texts::kJournalCannotWrite, d->error)));
}

bool Journal::commit()
{
    if (!d->db)
        return false;
    if (d->exec("COMMIT"))
        return true;
    const QString reason = d->error;
    rollback();
    d->error = texts::kJournalWithReason.arg(texts::kJournalCannotWrite, reason);
    return false;
}

void Journal::rollback()
{
    if (d->db && !sqlite3_get_autocommit(d->db))
        d->exec("ROLLBACK");
}

QString RunStatusName(RunStatus status)
{
    switch (status) {
    case RunStatus::Running:
        return QStringLiteral("running");
    case RunStatus::Completed:
        return QStringLiteral("completed");
    case RunStatus::Cancelled:
        return QStringLiteral("cancelled");
    case RunStatus::Interrupted:
        return QStringLiteral("interrupted");
    case RunStatus::Abandoned:
        return QStringLiteral("abandoned");
    }
    return QString();
}

void Journal::setDurable(bool waitForDisk)
{
    if (d->db)
        d->exec(waitForDisk ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
}

bool Journal::touchRun(qint64 runId)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    // A value that changes: SQLite leaves a page alone that would not, and a commit that writes
    // nothing waits for nothing.
    Statement st(d->db, "UPDATE runs SET synced = synced + 1 WHERE id = ?1");
    st.bind(1, runId);
    return st.step() == SQLITE_DONE || d->fail(texts::kJournalCannotRecord.arg(texts::kJournalRun));
}

} // namespace corvane

#include "journal/journal_connection.h"

#include "journal/journal_statement.h"
#include "journal/journal_texts.h"
#include "journal/journal_upgrades.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSet>

#include <mutex>

namespace corvane {

namespace {

using namespace journal_sql;

// 2: a run's serials are unique. 3: a run names the page rules it read with. 4: jobs of
// several searches, and the companies a run passed over. 5: the rules of each start and resume
// of a run (a run's own two columns name the last). 6: the companies known, and runs and jobs
// that pass over them.
constexpr int kSchemaVersion = 6;
// "CRVJ": tells our journal from any other SQLite file, a stray WAL's included.
constexpr qint64 kApplicationId = 0x4352564A;

const char* const kSchema = R"sql(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  keyword TEXT NOT NULL,
  region TEXT NOT NULL,
  introductions INTEGER NOT NULL,
  count INTEGER NOT NULL,
  page_limit INTEGER NOT NULL,
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER,
  status INTEGER NOT NULL,
  failed_pages INTEGER NOT NULL DEFAULT 0,
  synced INTEGER NOT NULL DEFAULT 0,
  rules_hash TEXT NOT NULL DEFAULT '',
  rules_path TEXT NOT NULL DEFAULT '',
  job INTEGER REFERENCES jobs(id) ON DELETE CASCADE,
  job_position INTEGER
);
CREATE TABLE pages(
  run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  entries INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  PRIMARY KEY(run, page)
) WITHOUT ROWID;
CREATE TABLE rows(
  run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  position INTEGER NOT NULL,
  serial INTEGER NOT NULL,
  link TEXT NOT NULL,
  entry_name TEXT NOT NULL,
  entry_province TEXT NOT NULL,
  entry_business TEXT NOT NULL,
  failures INTEGER NOT NULL,
  c0 TEXT, c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT, c10 TEXT,
  PRIMARY KEY(run, page, position)
) WITHOUT ROWID;
CREATE UNIQUE INDEX rows_serial ON rows(run, serial);
)sql";

// The jobs, and what their runs passed over: part of a new file, and what version 4 adds to an
// older one (after the runs' two new columns).
const char* const kJobTables = R"sql(
CREATE TABLE jobs(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  introductions INTEGER NOT NULL,
  with_source INTEGER NOT NULL,
  started_ms INTEGER NOT NULL,
  ended_ms INTEGER,
  status INTEGER NOT NULL
);
CREATE TABLE job_searches(
  job INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  keyword TEXT NOT NULL,
  region TEXT NOT NULL,
  outcome INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(job, position)
) WITHOUT ROWID;
CREATE TABLE skipped(
  run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
  page INTEGER NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY(run, page, position)
) WITHOUT ROWID;
CREATE INDEX runs_job ON runs(job);
)sql";

// The columns the program reads and writes; a file whose tables lack them is not usable.
const char* const kSchemaProbes[] = {
    "SELECT id, keyword, region, introductions, count, page_limit, started_ms, ended_ms, status, failed_pages"
    " FROM runs LIMIT 0",
    "SELECT run, page, entries, failed FROM pages LIMIT 0",
    "SELECT run, page, position, serial, link, entry_name, entry_province, entry_business, failures,"
    " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM rows LIMIT 0",
};
// Looked at only in a file of the version that has them.
const char* const kJobProbes[] = {
    "SELECT job, job_position FROM runs LIMIT 0",
    "SELECT id, introductions, with_source, started_ms, ended_ms, status FROM jobs LIMIT 0",
    "SELECT job, position, keyword, region, outcome FROM job_searches LIMIT 0",
    "SELECT run, page, position FROM skipped LIMIT 0",
};

// Up to this size the whole file is checked; past it, all but the rows.
constexpr qint64 kWholeCheckBytes = qint64(256) << 20;
const char* const kCheckedWhenLarge[] = {
    "PRAGMA quick_check(sqlite_schema)", "PRAGMA quick_check(runs)",         "PRAGMA quick_check(pages)",
    "PRAGMA quick_check(jobs)",          "PRAGMA quick_check(job_searches)", "PRAGMA quick_check(skipped)",
    "PRAGMA quick_check(run_rules)",     "PRAGMA quick_check(known)",
};

std::mutex checkedMutex;
QSet<QString> checkedPaths;

bool CheckedBefore(const QString& path)
{
    std::lock_guard lock(checkedMutex);
    return checkedPaths.contains(QFileInfo(path).absoluteFilePath());
}

} // namespace

// Looks at a file that is already there, read-only: closing a writable connection would delete
// the side files that belong with a broken copy, or copy a stray WAL into the file. A file that
// is not a database, fails its check, cannot be read as ours or is another program's is moved
// aside.
bool Journal::Impl::admitExisting()
{
    // The check reads the whole file, so a process makes it once per journal.
    const bool checked = CheckedBefore(path);
    if (!checked)
        sweepLeftovers();
    if (!openFile(SQLITE_OPEN_READONLY))
        return false;
    int rc = checked ? SQLITE_OK : check();
    Kind kind = Kind::Unreadable;
    if (rc == SQLITE_OK)
        kind = kindOfFile();
    if (kind == Kind::Unreadable && rc == SQLITE_OK)
        rc = sqlite3_extended_errcode(db);
    const bool tablesOk = kind != Kind::Ours || userVersion() > kSchemaVersion || tablesAreOurs();
    const bool noCode = kind != Kind::Ours || !holdsCode();
    close();
    // A hot rollback journal beside the file: a creation killed half-way (a journal is only ever
    // written through its WAL), or another program's write. Only a writer could roll it back, and
    // the file would fail this way at every start.
    const bool hot = rc == SQLITE_READONLY_ROLLBACK;
    const int primary = rc & 0xff;
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || hot || kind == Kind::Foreign)
        return moveAside();
    if (rc != SQLITE_OK)
        return fail(texts::kJournalCannotReadFile.arg(QDir::toNativeSeparators(path)));
    if (!tablesOk)
        return fail(texts::kJournalTablesNotOurs.arg(QDir::toNativeSeparators(path)));
    if (!noCode)
        return fail(texts::kJournalHoldsCode.arg(QDir::toNativeSeparators(path)));
    return true;
}

void Journal::Impl::rememberChecked()
{
    std::lock_guard lock(checkedMutex);
    checkedPaths.insert(QFileInfo(path).absoluteFilePath());
}

// Whether the database answers its check: returns the error code of the check itself. A large
// file's rows are left out (reading them all would hold the window's first question for
// seconds): a damaged page among them fails the read of its run, which says so.
int Journal::Impl::check()
{
    if (QFileInfo(path).size() <= kWholeCheckBytes)
        return checkPart("PRAGMA quick_check");
    for (const char* part : kCheckedWhenLarge) {
        if (const int rc = checkPart(part); rc != SQLITE_OK)
            return rc;
    }
    return SQLITE_OK;
}

int Journal::Impl::checkPart(const char* sql)
{
    Statement st(db, sql);
    if (!st.ok()) {
        // A table a file of an older version does not have yet.
        const QString message = QString::fromUtf8(sqlite3_errmsg(db));
        return message.startsWith(QLatin1String("no such table")) ? SQLITE_OK : sqlite3_extended_errcode(db);
    }
    int rc = st.step();
    if (rc == SQLITE_ROW) {
        const QString answer = st.text(0);
        return answer == QLatin1String("ok") ? SQLITE_OK : SQLITE_CORRUPT;
    }
    return rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(db);
}

// What the file holds, by its header and tables. A version 1 file predates the id.
Journal::Impl::Kind Journal::Impl::kindOfFile()
{
    const qint64 id = pragmaNumber("PRAGMA application_id");
    const qint64 version = userVersion();
    const qint64 tables = pragmaNumber("SELECT count(*) FROM sqlite_schema");
    if (id < 0 || version < 0 || tables < 0)
        return Kind::Unreadable;
    if (id == kApplicationId || (id == 0 && version == 1))
        return Kind::Ours;
    return id == 0 && version == 0 && tables == 0 ? Kind::Empty : Kind::Foreign;
}

qint64 Journal::Impl::userVersion()
{
    return pragmaNumber("PRAGMA user_version");
}

bool Journal::Impl::tablesAreOurs()
{
    for (const char* probe : kSchemaProbes) {
        Statement st(db, probe);
        if (!st.ok())
            return false;
    }
    if (userVersion() < 4)
        return true;
    for (const char* probe : kJobProbes) {
        Statement st(db, probe);
        if (!st.ok())
            return false;
    }
    if (userVersion() < 5)
        return true;
    if (!Statement(db, kRulesProbe).ok())
        return false;
    if (userVersion() < 6)
        return true;
    for (const char* probe : kKnownProbes) {
        Statement st(db, probe);
        if (!st.ok())
            return false;
    }
    return true;
}

// The journal makes no triggers and no views: one found in the file was put there by someone
// else, and would run with every write or read.
bool Journal::Impl::holdsCode()
{
    return pragmaNumber("SELECT count(*) FROM sqlite_schema WHERE type IN ('trigger', 'view')") != 0;
}

bool Journal::Impl::moveAside()
{
    close();
    const QString stamp = timeNow().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".broken-") + stamp;
    for (int n = 2; QFileInfo::exists(target); ++n)
        target = path + QStringLiteral(".broken-") + stamp + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(path, target))
        return fail(texts::kJournalCannotMoveAside.arg(QDir::toNativeSeparators(path)));
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        const QString side = path + QLatin1String(suffix);
        // A side file left behind would be read as part of the new journal.
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix)) && !QFile::remove(side))
            return fail(texts::kJournalCannotMoveSideFile.arg(QDir::toNativeSeparators(side)));
    }
    brokenCopy = target;
    return true;
}

// The run's serials 1..n in page and position order, or its job's across the job.
bool Journal::Impl::renumber(qint64 runId)
{
    std::optional<qint64> job;
    {
        Statement of(db, "SELECT job FROM runs WHERE id = ?1");
        of.bind(1, runId);
        const int rc = of.step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            return fail(texts::kJournalCannotRenumber);
        if (rc == SQLITE_ROW && !of.isNull(0))
            job = of.integer(0);
    }
    return job ? renumberJob(*job) : renumberRun(runId);
}

bool Journal::Impl::renumberRun(qint64 runId)
{
    return renumberRows("rows", "rows.page, rows.position", "SELECT ?1", runId);
}

// A job's serials run on from one search to the next, so they are unique across the job.
bool Journal::Impl::renumberJob(qint64 jobId)
{
    return renumberRows("rows JOIN runs ON runs.id = rows.run", "runs.job_position, rows.page, rows.position",
                        "SELECT id FROM runs WHERE job = ?1", jobId);
}

// Serials 1..n in order over the rows of the runs that runs (a query of ?1) names, through the
// negatives since a serial is unique within its run and the check is made row by row.
bool Journal::Impl::renumberRows(const char* from, const char* order, const char* runs, qint64 id)
{
    const QByteArray rank = QByteArray("UPDATE rows SET serial = -ranked.n FROM"
                                       " (SELECT rows.run AS run, rows.page AS page, rows.position AS position,"
                                       "  row_number() OVER (ORDER BY ") + order + ") AS n FROM " + from
                            + " WHERE rows.run IN (" + runs + ")) AS ranked"
                              " WHERE rows.run = ranked.run AND rows.page = ranked.page"
                              " AND rows.position = ranked.position";
    Statement st(db, rank.constData());
    st.bind(1, id);
    if (st.step() != SQLITE_DONE)
        return fail(texts::kJournalCannotRenumber);
    const QByteArray flip = QByteArray("UPDATE rows SET serial = -serial, c0 = CAST(-serial AS TEXT) WHERE run IN (")
                            + runs + ")";
    Statement back(db, flip.constData());
    back.bind(1, id);
    return back.step() == SQLITE_DONE || fail(texts::kJournalCannotRenumber);
}

// Every run numbered anew in page and position order, then serials made unique: version 1 files
// may hold repeated serials (a retry killed between its refill and its renumbering), and so may a
// file whose index was dropped.
bool Journal::Impl::makeSerialsUnique()
{
    QList<qint64> ids;
    {
        Statement st(db, "SELECT id FROM runs");
        int rc = SQLITE_ROW;
        while ((rc = st.step()) == SQLITE_ROW)
            ids.append(st.integer(0));
        if (rc != SQLITE_DONE)
            return fail(texts::kJournalCannotRead.arg(texts::kJournalRuns));
    }
    // Files before version 4 have no jobs (nor the column that names them).
    const bool jobs = userVersion() >= 4;
    for (qint64 id : ids) {
        if (!(jobs ? renumber(id) : renumberRun(id)))
            return false;
    }
    return exec("CREATE UNIQUE INDEX IF NOT EXISTS rows_serial ON rows(run, serial)");
}

// Brings a file of an older version to this one, a version at a time.
bool Journal::Impl::upgradeFrom(qint64 version)
{
    if (version < 2
        && !(exec("ALTER TABLE runs ADD COLUMN synced INTEGER NOT NULL DEFAULT 0") && makeSerialsUnique()))
        return false;
    if (version < 3
        && !(exec("ALTER TABLE runs ADD COLUMN rules_hash TEXT NOT NULL DEFAULT ''")
             && exec("ALTER TABLE runs ADD COLUMN rules_path TEXT NOT NULL DEFAULT ''")))
        return false;
    if (version < 4
        && !(exec("ALTER TABLE runs ADD COLUMN job INTEGER REFERENCES jobs(id) ON DELETE CASCADE")
             && exec("ALTER TABLE runs ADD COLUMN job_position INTEGER") && exec(kJobTables)))
        return false;
    // Runs from before keep the one set of rules they name; nothing is made up for them.
    if (version < 5 && !exec(kRulesTable))
        return false;
    if (version < 6 && !(exec(kOnlyNewColumns) && exec(kKnownTable) && exec(kKnownJobIndex) && fillKnown()))
        return false;
    return true;
}

bool Journal::Impl::setIdentity()
{
    const QByteArray sql = "PRAGMA application_id=" + QByteArray::number(kApplicationId)
                           + "; PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
    return exec(sql.constData());
}

bool Journal::Impl::prepareSchema(bool building)
{
    const qint64 found = userVersion();
    if (found < 0)
        return fail(texts::kJournalCannotReadVersion);
    if (found > kSchemaVersion)
        return fail(texts::kJournalNewerVersion.arg(found));
    // A new file stores text as QString holds it (no conversion either way, and Chinese takes
    // two bytes a character instead of three), in pages that hold a row with its introduction,
    // and gives back the room of deleted runs. All three only take effect before the first
    // table exists.
    if (found == 0
        && (!exec("PRAGMA encoding='UTF-16le'") || !exec("PRAGMA page_size=16384")
            || !exec("PRAGMA auto_vacuum=INCREMENTAL")))
        return fail(texts::kJournalCannotSetUp);
    // A file being built is thrown away on any failure, so its tables need no journal; it takes
    // the WAL mode it is used in once they are made (nothing then moves from a WAL to the file).
    if (building ? !exec("PRAGMA journal_mode=OFF") : !inWalMode())
        return fail(building ? texts::kJournalCannotSetUp : texts::kJournalNoWal);
    // Commits reach the system (a killed program loses nothing); whoever needs the disk as well
    // asks for it (setDurable), as the recorder does twice a second and after each batch of a fast run.
    if (!exec("PRAGMA synchronous=NORMAL") || !exec("PRAGMA foreign_keys=ON"))
        return fail(texts::kJournalCannotSetUp);
    if (found == kSchemaVersion) {
        narrowKnownJobIndex();
        if (pragmaNumber("SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'rows_serial'") != 0)
            return true;
        // Someone dropped what keeps serials unique: put it back.
        if (!exec("BEGIN IMMEDIATE"))
            return fail(texts::kJournalWithReason.arg(texts::kJournalCannotWrite, error));
        if (!makeSerialsUnique() || !exec("COMMIT")) {
            const QString reason = error;
            exec("ROLLBACK");
            return fail(texts::kJournalWithReason.arg(texts::kJournalCannotRepair, reason));
        }
        changesOnDisk = -1;
        return true;
    }
    if (!exec("BEGIN IMMEDIATE"))
        return fail(texts::kJournalWithReason.arg(texts::kJournalCannotWrite, error));
    // Another process may have created or upgraded it while we waited.
    const qint64 now = userVersion();
    if (now == kSchemaVersion)
        return exec("COMMIT");
    const bool made = now == 0 ? exec(kSchema) && exec(kJobTables) && exec(kRulesTable) && exec(kOnlyNewColumns)
                                     && exec(kKnownTable) && exec(kKnownJobIndex)
                               : upgradeFrom(now);
    if (!made || !setIdentity()) {
        const QString reason = error;
        exec("ROLLBACK");
        return fail(texts::kJournalWithReason.arg(texts::kJournalCannotCreate, reason));
    }
    if (!exec("COMMIT"))
        return fail(texts::kJournalWithReason.arg(texts::kJournalCannotCreate, error));
    if (building && !inWalMode())
        return fail(texts::kJournalNoWal);
    changesOnDisk = -1; // a new or upgraded schema counts no change
    // An old file gives back its free room once and keeps doing so after each pruning.
    if (now != 0 && exec("PRAGMA auto_vacuum=INCREMENTAL"))
        exec("VACUUM"); // another process reading it now: it stays as large for the time being
    return true;
}

} // namespace corvane

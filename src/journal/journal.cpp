#include "journal/journal.h"

#include "journal/run_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <QSet>

#include <mutex>

#include <sqlite3.h>

namespace corvane {

namespace {

constexpr int kSchemaVersion = 1;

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
  failed_pages INTEGER NOT NULL DEFAULT 0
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
)sql";

// One prepared statement, finalized on scope exit. With a slot it is prepared once, kept there
// for the next use and only reset here: rows are written hundreds of times a minute.
class Statement
{
public:
    Statement(sqlite3* db, const char* sql, sqlite3_stmt** slot = nullptr)
        : m_slot(slot)
    {
        if (m_slot && *m_slot) {
            m_stmt = *m_slot;
            return;
        }
        m_rc = sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr);
        if (m_slot && m_rc == SQLITE_OK)
            *m_slot = m_stmt;
    }
    ~Statement()
    {
        if (m_slot && *m_slot == m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK; }
    Statement& bind(int index, qint64 value)
    {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement& bind(int index, const QString& text)
    {
        sqlite3_bind_text16(m_stmt, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW or SQLITE_DONE when fine.
    int step() { return m_stmt ? sqlite3_step(m_stmt) : (m_rc == SQLITE_OK ? SQLITE_ERROR : m_rc); }
    qint64 integer(int column) const { return sqlite3_column_int64(m_stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(m_stmt, column) == SQLITE_NULL; }
    QString text(int column) const
    {
        const auto* data = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
        return QString::fromUtf16(data, sqlite3_column_bytes16(m_stmt, column) / qsizetype(sizeof(char16_t)));
    }

private:
    sqlite3_stmt** m_slot = nullptr;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

std::mutex checkedMutex;
QSet<QString> checkedPaths;

bool CheckedBefore(const QString& path)
{
    std::lock_guard lock(checkedMutex);
    return checkedPaths.contains(QFileInfo(path).absoluteFilePath());
}

void RememberChecked(const QString& path)
{
    std::lock_guard lock(checkedMutex);
    checkedPaths.insert(QFileInfo(path).absoluteFilePath());
}

bool IsFinal(RunStatus status)
{
    return status != RunStatus::Running;
}

} // namespace

struct Journal::Impl
{
    sqlite3* db = nullptr;
    QString path;
    QString error;
    QString brokenCopy;
    // The statements of the writes a run makes again and again.
    sqlite3_stmt* putRow = nullptr;
    sqlite3_stmt* putPage = nullptr;
    sqlite3_stmt* setFailedPages = nullptr;

    ~Impl() { close(); }

    void close()
    {
        for (sqlite3_stmt** slot : {&putRow, &putPage, &setFailedPages}) {
            sqlite3_finalize(*slot);
            *slot = nullptr;
        }
        if (db)
            sqlite3_close_v2(db);
        db = nullptr;
    }

    bool fail(const QString& what)
    {
        error = what;
        if (db && sqlite3_errcode(db) != SQLITE_OK)
            error += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }

    bool exec(const char* sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        if (rc != SQLITE_OK) {
            error = QString::fromUtf8(message ? message : sqlite3_errstr(rc));
            sqlite3_free(message);
            return false;
        }
        return true;
    }

    // Whether the database answers its check: returns the error code of the check itself.
    int check()
    {
        Statement st(db, "PRAGMA quick_check");
        if (!st.ok())
            return sqlite3_errcode(db);
        int rc = st.step();
        if (rc == SQLITE_ROW) {
            const QString answer = st.text(0);
            return answer == QLatin1String("ok") ? SQLITE_OK : SQLITE_CORRUPT;
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    bool openFile(int flags)
    {
        const QByteArray native = QFile::encodeName(path);
        const int rc = sqlite3_open_v2(native.constData(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            fail(QStringLiteral("cannot open %1").arg(QDir::toNativeSeparators(path)));
            close();
            return false;
        }
        sqlite3_busy_timeout(db, kJournalBusyTimeoutMs);
        sqlite3_extended_result_codes(db, 0);
        return true;
    }

    void moveAside()
    {
        close();
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = path + QStringLiteral(".broken-") + stamp;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = path + QStringLiteral(".broken-") + stamp + QStringLiteral("-%1").arg(n);
        QFile::rename(path, target);
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = path + QLatin1String(suffix);
            if (QFileInfo::exists(side))
                QFile::rename(side, target + QLatin1String(suffix));
        }
        brokenCopy = target;
    }

    qint64 userVersion()
    {
        Statement st(db, "PRAGMA user_version");
        return st.ok() && st.step() == SQLITE_ROW ? st.integer(0) : -1;
    }

    bool prepareSchema()
    {
        const qint64 found = userVersion();
        if (found < 0)
            return fail(QStringLiteral("cannot read the journal's version"));
        if (found > kSchemaVersion)
            return fail(QStringLiteral("the journal was written by a newer version (schema %1)").arg(found));
        // A new file stores text as QString holds it (no conversion either way, and Chinese takes
        // two bytes a character instead of three), in pages that hold a row with its introduction.
        // Both only take effect before the first table exists.
        if (found == 0 && (!exec("PRAGMA encoding='UTF-16le'") || !exec("PRAGMA page_size=16384")))
            return fail(QStringLiteral("cannot set up the journal"));
        if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=FULL") || !exec("PRAGMA foreign_keys=ON"))
            return fail(QStringLiteral("cannot set up the journal"));
        if (found == kSchemaVersion)
            return true;
        if (!exec("BEGIN IMMEDIATE"))
            return fail(QStringLiteral("cannot write the journal: ") + error);
        // Another process may have created it while we waited.
        if (userVersion() == kSchemaVersion)
            return exec("COMMIT");
        const QByteArray setVersion = "PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
        if (!exec(kSchema) || !exec(setVersion.constData())) {
            const QString reason = error;
            exec("ROLLBACK");
            return fail(QStringLiteral("cannot create the journal: ") + reason);
        }
        return exec("COMMIT") || fail(QStringLiteral("cannot create the journal: ") + error);
    }

    RunSummary readRun(Statement& st)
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
        if (run.status == RunStatus::Running) {
            run.held = RunLock::IsHeld(path, run.id);
            if (!run.held)
                run.status = RunStatus::Interrupted;
        }
        return run;
    }
};

Journal::Journal()
    : d(std::make_unique<Impl>())
{
}

Journal::~Journal() = default;

QString Journal::DefaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/journal.sqlite3");
}

bool Journal::open(const QString& path)
{
    d->close();
    d->path = path;
    d->error.clear();
    d->brokenCopy.clear();

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir())
        return d->fail(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    // The check reads the whole file, so a process makes it once per journal.
    const bool checked = CheckedBefore(path);
    // Checked read-only first: closing a writable connection would delete the side files
    // that belong with a broken copy.
    const bool existed = QFileInfo::exists(path);
    if (existed && !checked) {
        if (!d->openFile(SQLITE_OPEN_READONLY))
            return false;
        const int rc = d->check();
        d->close();
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT)
            d->moveAside();
    }
    if (!d->openFile(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        return false;
    const int rc = existed || checked ? SQLITE_OK : d->check();
    if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
        d->moveAside();
        if (!d->openFile(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
            return false;
    } else if (rc != SQLITE_OK) {
        const bool ok = d->fail(QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(path)));
        d->close();
        return ok;
    }
    if (!d->prepareSchema()) {
        d->close();
        return false;
    }
    RememberChecked(path);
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

static const char* const kRunColumns =
    "SELECT id, keyword, region, introductions, count, page_limit, started_ms, ended_ms, status, failed_pages,"
    " (SELECT count(*) FROM rows WHERE rows.run = runs.id) FROM runs";

QList<RunSummary> Journal::runs()
{
    QList<RunSummary> list;
    if (!d->db)
        return list;
    Statement st(d->db, (QByteArray(kRunColumns) + " ORDER BY id DESC").constData());
    while (st.step() == SQLITE_ROW)
        list.append(d->readRun(st));
    return list;
}

std::optional<RunSummary> Journal::run(qint64 id)
{
    if (!d->db)
        return std::nullopt;
    Statement st(d->db, (QByteArray(kRunColumns) + " WHERE id = ?1").constData());
    st.bind(1, id);
    if (st.step() != SQLITE_ROW)
        return std::nullopt;
    return d->readRun(st);
}

QList<JournalRow> Journal::rows(qint64 runId)
{
    QList<JournalRow> list;
    if (!d->db)
        return list;
    Statement st(d->db, "SELECT page, position, serial, failures, link, entry_name, entry_province, entry_business,"
                        " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10"
                        " FROM rows WHERE run = ?1 ORDER BY serial, page, position");
    st.bind(1, runId);
    while (st.step() == SQLITE_ROW) {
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
    return list;
}

QList<JournalPage> Journal::pages(qint64 runId)
{
    QList<JournalPage> list;
    if (!d->db)
        return list;
    Statement st(d->db, "SELECT page, entries, failed FROM pages WHERE run = ?1 ORDER BY page");
    st.bind(1, runId);
    while (st.step() == SQLITE_ROW)
        list.append({int(st.integer(0)), int(st.integer(1)), st.integer(2) != 0});
    return list;
}

std::optional<qint64> Journal::createRun(const RunInfo& info)
{
    if (!d->db)
        return std::nullopt;
    Statement st(d->db, "INSERT INTO runs(keyword, region, introductions, count, page_limit, started_ms, status)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.bind(1, info.keyword).bind(2, info.region).bind(3, info.introductionsWanted ? 1 : 0);
    st.bind(4, info.count).bind(5, info.pageLimit).bind(6, QDateTime::currentMSecsSinceEpoch());
    st.bind(7, int(RunStatus::Running));
    if (st.step() != SQLITE_DONE) {
        d->fail(QStringLiteral("cannot record the run"));
        return std::nullopt;
    }
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    Statement prune(d->db, "DELETE FROM runs WHERE id NOT IN (SELECT id FROM runs ORDER BY id DESC LIMIT ?1)");
    prune.bind(1, kJournalRunsKept);
    prune.step(); // pruning may wait for another time; the run is recorded
    return id;
}

bool Journal::setStatus(qint64 runId, RunStatus status)
{
    if (!d->db)
        return false;
    Statement st(d->db, "UPDATE runs SET status = ?2, ended_ms = ?3 WHERE id = ?1");
    st.bind(1, runId).bind(2, int(status));
    if (IsFinal(status))
        st.bind(3, QDateTime::currentMSecsSinceEpoch());
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the run's state"));
}

bool Journal::setFailedPages(qint64 runId, int failedPages)
{
    if (!d->db)
        return false;
    Statement st(d->db, "UPDATE runs SET failed_pages = ?2 WHERE id = ?1", &d->setFailedPages);
    st.bind(1, runId).bind(2, failedPages);
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the failed pages"));
}

bool Journal::putPage(qint64 runId, const JournalPage& page)
{
    if (!d->db)
        return false;
    Statement st(d->db, "INSERT OR REPLACE INTO pages(run, page, entries, failed) VALUES(?1, ?2, ?3, ?4)",
                 &d->putPage);
    st.bind(1, runId).bind(2, page.page).bind(3, page.entries).bind(4, page.failed ? 1 : 0);
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the page"));
}

bool Journal::putRow(qint64 runId, const JournalRow& row)
{
    if (!d->db)
        return false;
    Statement st(d->db, "INSERT OR REPLACE INTO rows(run, page, position, serial, failures,"
                        " link, entry_name, entry_province, entry_business,"
                        " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20)",
                 &d->putRow);
    st.bind(1, runId).bind(2, row.page).bind(3, row.position).bind(4, row.serial).bind(5, row.failures);
    st.bind(6, row.entry.link).bind(7, row.entry.name).bind(8, row.entry.province).bind(9, row.entry.mainBusiness);
    for (int c = 0; c < ColumnCount; ++c)
        st.bind(10 + c, row.record[c]);
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the row"));
}

bool Journal::renumber(qint64 runId)
{
    if (!d->db)
        return false;
    // Through the negatives, so no two rows share a serial on the way.
    Statement st(d->db, "UPDATE rows SET serial = -(SELECT count(*) FROM rows AS o WHERE o.run = rows.run"
                        " AND (o.page < rows.page OR (o.page = rows.page AND o.position <= rows.position)))"
                        " WHERE run = ?1");
    st.bind(1, runId);
    if (st.step() != SQLITE_DONE)
        return d->fail(QStringLiteral("cannot renumber the rows"));
    Statement flip(d->db, "UPDATE rows SET serial = -serial, c0 = CAST(-serial AS TEXT) WHERE run = ?1");
    flip.bind(1, runId);
    return flip.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot renumber the rows"));
}

bool Journal::begin()
{
    return d->db && (d->exec("BEGIN IMMEDIATE") || d->fail(QStringLiteral("cannot write the journal: ") + d->error));
}

bool Journal::commit()
{
    if (!d->db)
        return false;
    if (d->exec("COMMIT"))
        return true;
    const QString reason = d->error;
    rollback();
    d->error = QStringLiteral("cannot write the journal: ") + reason;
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
    Statement st(d->db, "UPDATE runs SET failed_pages = failed_pages WHERE id = ?1");
    st.bind(1, runId);
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the run"));
}

void Journal::limitPages(int pages)
{
    if (!d->db)
        return;
    const QByteArray sql = "PRAGMA max_page_count=" + QByteArray::number(pages);
    d->exec(sql.constData());
}

} // namespace corvane

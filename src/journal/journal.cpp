#include "journal/journal.h"

#include "journal/run_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <QSet>

#include <chrono>
#include <mutex>
#include <thread>

#include <sqlite3.h>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

// 2: a run's serials are unique.
constexpr int kSchemaVersion = 2;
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
CREATE UNIQUE INDEX rows_serial ON rows(run, serial);
)sql";

// The columns the program reads and writes; a file whose tables lack them is not usable.
const char* const kSchemaProbes[] = {
    "SELECT id, keyword, region, introductions, count, page_limit, started_ms, ended_ms, status, failed_pages"
    " FROM runs LIMIT 0",
    "SELECT run, page, entries, failed FROM pages LIMIT 0",
    "SELECT run, page, position, serial, link, entry_name, entry_province, entry_business, failures,"
    " c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM rows LIMIT 0",
};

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
        if (!m_stmt)
            return; // failed to prepare
        if (m_slot && *m_slot == m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        } else {
            sqlite3_finalize(m_stmt);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return m_rc == SQLITE_OK && m_stmt; }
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
    bool readFailed = false;
    int runsKept = kJournalRunsKept;
    qint64 bytesKept = kJournalBytesKept;
    const std::atomic<bool>* stop = nullptr;
    // One wait for a busy journal per step: the first busy answer starts it, and once it has run
    // out the step fails instead of waiting again.
    Clock::time_point busySince;
    bool busyWaiting = false;
    bool busySpent = false;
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

    // A new step gets a wait of its own.
    void newStep()
    {
        busyWaiting = false;
        busySpent = false;
    }
    // A write on its own is a step; inside a transaction it shares the transaction's wait.
    void newWriteStep()
    {
        if (sqlite3_get_autocommit(db))
            newStep();
    }

    static int onBusy(void* self, int)
    {
        auto* d = static_cast<Impl*>(self);
        if (d->busySpent || (d->stop && d->stop->load()))
            return 0;
        const auto now = Clock::now();
        if (!d->busyWaiting) {
            d->busyWaiting = true;
            d->busySince = now;
        }
        if (now - d->busySince >= std::chrono::milliseconds(kJournalBusyTimeoutMs)) {
            d->busySpent = true;
            return 0;
        }
        // Short naps, so a stop is noticed at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 1;
    }

    bool fail(const QString& what)
    {
        error = what;
        if (db && sqlite3_errcode(db) != SQLITE_OK)
            error += QStringLiteral(": ") + QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }

    bool readError(const QString& what)
    {
        readFailed = true;
        return fail(what);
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

    // The first column of a one-row answer as text; empty when there is none.
    std::optional<QString> answer(const char* sql)
    {
        Statement st(db, sql);
        if (!st.ok())
            return std::nullopt;
        const int rc = st.step();
        if (rc == SQLITE_ROW)
            return st.text(0);
        return rc == SQLITE_DONE ? std::optional<QString>(QString()) : std::nullopt;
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
        sqlite3_busy_handler(db, &Impl::onBusy, this);
        sqlite3_extended_result_codes(db, 0);
        return true;
    }

    bool moveAside()
    {
        close();
        const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QString target = path + QStringLiteral(".broken-") + stamp;
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = path + QStringLiteral(".broken-") + stamp + QStringLiteral("-%1").arg(n);
        if (!QFile::rename(path, target))
            return fail(QStringLiteral("cannot move the damaged journal %1 aside").arg(QDir::toNativeSeparators(path)));
        for (const char* suffix : {"-wal", "-shm"}) {
            const QString side = path + QLatin1String(suffix);
            // A side file left behind would be read as part of the new journal.
            if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix)) && !QFile::remove(side))
                return fail(QStringLiteral("cannot move %1 aside").arg(QDir::toNativeSeparators(side)));
        }
        brokenCopy = target;
        return true;
    }

    qint64 pragmaNumber(const char* sql)
    {
        Statement st(db, sql);
        return st.ok() && st.step() == SQLITE_ROW ? st.integer(0) : -1;
    }

    qint64 userVersion() { return pragmaNumber("PRAGMA user_version"); }

    bool tablesAreOurs()
    {
        for (const char* probe : kSchemaProbes) {
            Statement st(db, probe);
            if (!st.ok())
                return false;
        }
        return true;
    }

    enum class Kind { Empty, Ours, Foreign, Unreadable };

    // What the file holds, by its header and tables. A version 1 file predates the id.
    Kind kindOfFile()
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

    // Each run's serials 1..n in page and position order, through the negatives since a serial
    // is unique within its run and the check is made row by row.
    bool renumber(qint64 runId)
    {
        Statement st(db, "UPDATE rows SET serial = -ranked.n FROM"
                         " (SELECT page, position, row_number() OVER (ORDER BY page, position) AS n"
                         "  FROM rows WHERE run = ?1) AS ranked"
                         " WHERE rows.run = ?1 AND rows.page = ranked.page AND rows.position = ranked.position");
        st.bind(1, runId);
        if (st.step() != SQLITE_DONE)
            return fail(QStringLiteral("cannot renumber the rows"));
        Statement flip(db, "UPDATE rows SET serial = -serial, c0 = CAST(-serial AS TEXT) WHERE run = ?1");
        flip.bind(1, runId);
        return flip.step() == SQLITE_DONE || fail(QStringLiteral("cannot renumber the rows"));
    }

    // Version 1 files may hold repeated serials (a retry killed between its refill and its
    // renumbering): every run is numbered anew before serials become unique.
    bool upgradeFromVersion1()
    {
        QList<qint64> ids;
        {
            Statement st(db, "SELECT id FROM runs");
            int rc = SQLITE_ROW;
            while ((rc = st.step()) == SQLITE_ROW)
                ids.append(st.integer(0));
            if (rc != SQLITE_DONE)
                return fail(QStringLiteral("cannot read the runs"));
        }
        for (qint64 id : ids) {
            if (!renumber(id))
                return false;
        }
        return exec("CREATE UNIQUE INDEX rows_serial ON rows(run, serial)");
    }

    bool setIdentity()
    {
        const QByteArray sql = "PRAGMA application_id=" + QByteArray::number(kApplicationId)
                               + "; PRAGMA user_version=" + QByteArray::number(kSchemaVersion);
        return exec(sql.constData());
    }

    bool prepareSchema()
    {
        const qint64 found = userVersion();
        if (found < 0)
            return fail(QStringLiteral("cannot read the journal's version"));
        if (found > kSchemaVersion)
            return fail(QStringLiteral("the journal was written by a newer version (schema %1)").arg(found));
        // A new file stores text as QString holds it (no conversion either way, and Chinese takes
        // two bytes a character instead of three), in pages that hold a row with its introduction,
        // and gives back the room of deleted runs. All three only take effect before the first
        // table exists.
        if (found == 0
            && (!exec("PRAGMA encoding='UTF-16le'") || !exec("PRAGMA page_size=16384")
                || !exec("PRAGMA auto_vacuum=INCREMENTAL")))
            return fail(QStringLiteral("cannot set up the journal"));
        if (answer("PRAGMA journal_mode=WAL").value_or(QString()).compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            return fail(QStringLiteral("the journal cannot be shared (no write-ahead log)"));
        if (!exec("PRAGMA synchronous=FULL") || !exec("PRAGMA foreign_keys=ON"))
            return fail(QStringLiteral("cannot set up the journal"));
        if (found == kSchemaVersion)
            return true;
        if (!exec("BEGIN IMMEDIATE"))
            return fail(QStringLiteral("cannot write the journal: ") + error);
        // Another process may have created or upgraded it while we waited.
        const qint64 now = userVersion();
        if (now == kSchemaVersion)
            return exec("COMMIT");
        const bool made = now == 0 ? exec(kSchema) : upgradeFromVersion1();
        if (!made || !setIdentity()) {
            const QString reason = error;
            exec("ROLLBACK");
            return fail(QStringLiteral("cannot create the journal: ") + reason);
        }
        if (!exec("COMMIT"))
            return fail(QStringLiteral("cannot create the journal: ") + error);
        // An old file gives back its free room once and keeps doing so after each pruning.
        if (now != 0 && exec("PRAGMA auto_vacuum=INCREMENTAL"))
            exec("VACUUM"); // another process reading it now: it stays as large for the time being
        return true;
    }

    // Ended runs beyond the newest kept, or beyond the room kept, oldest first; never one whose
    // lock is held, nor the one just made.
    // Returns how many runs went, or -1 when it failed.
    int prune(qint64 newest)
    {
        struct Candidate
        {
            qint64 id;
            bool running;
        };
        QList<Candidate> runs; // newest first
        {
            Statement st(db, "SELECT id, status FROM runs ORDER BY id DESC");
            int rc = SQLITE_ROW;
            while ((rc = st.step()) == SQLITE_ROW)
                runs.append({st.integer(0), st.integer(1) == int(RunStatus::Running)});
            if (rc != SQLITE_DONE)
                return -1;
        }
        auto deletable = [&](const Candidate& run) {
            return run.id != newest && !(run.running && RunLock::IsHeld(path, run.id));
        };
        QList<qint64> doomed;
        for (qsizetype i = runsKept; i < runs.size(); ++i) {
            if (deletable(runs[i]))
                doomed.append(runs[i].id);
        }
        for (const qint64 id : doomed) {
            if (!deleteRun(id))
                return -1;
        }
        // Then by room, measured after each deletion: the pages a run freed are exact.
        int deleted = int(doomed.size());
        for (qsizetype i = runs.size() - 1; i >= 0 && usedBytes() > bytesKept; --i) {
            if (!deletable(runs[i]) || doomed.contains(runs[i].id))
                continue;
            if (!deleteRun(runs[i].id))
                return -1;
            ++deleted;
        }
        return deleted;
    }

    qint64 usedBytes()
    {
        return (pragmaNumber("PRAGMA page_count") - pragmaNumber("PRAGMA freelist_count")) * pragmaNumber("PRAGMA page_size");
    }

    bool deleteRun(qint64 id)
    {
        Statement del(db, "DELETE FROM runs WHERE id = ?1");
        del.bind(1, id);
        return del.step() == SQLITE_DONE;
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
        return d->fail(QStringLiteral("cannot create the folder %1").arg(QDir::toNativeSeparators(folder)));
    const QFileInfo file(path);
    const bool existed = file.exists();
    // A pipe or a device would hang the open or be destroyed by it.
    if (existed && !file.isFile())
        return d->fail(QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path)));
    // The check reads the whole file, so a process makes it once per journal.
    const bool checked = CheckedBefore(path);
    // Looked at read-only first: closing a writable connection would delete the side files that
    // belong with a broken copy, or copy a stray WAL into the file.
    if (existed) {
        if (!d->openFile(SQLITE_OPEN_READONLY))
            return false;
        int rc = checked ? SQLITE_OK : d->check();
        Impl::Kind kind = Impl::Kind::Unreadable;
        if (rc == SQLITE_OK)
            kind = d->kindOfFile();
        if (kind == Impl::Kind::Unreadable && rc == SQLITE_OK)
            rc = sqlite3_errcode(d->db);
        const bool tablesOk = kind != Impl::Kind::Ours || d->userVersion() > kSchemaVersion || d->tablesAreOurs();
        d->close();
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT || kind == Impl::Kind::Foreign) {
            if (!d->moveAside())
                return false;
        } else if (rc != SQLITE_OK) {
            return d->fail(QStringLiteral("cannot read %1").arg(QDir::toNativeSeparators(path)));
        } else if (!tablesOk) {
            return d->fail(QStringLiteral("the tables of %1 are not as expected").arg(QDir::toNativeSeparators(path)));
        }
    }
    if (!d->openFile(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE))
        return false;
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
    d->readFailed = false;
    d->newStep();
    if (!d->db)
        return d->readError(QStringLiteral("the journal is not open")), list;
    Statement st(d->db, (QByteArray(kRunColumns) + " ORDER BY id DESC").constData());
    int rc = SQLITE_ROW;
    while ((rc = st.step()) == SQLITE_ROW)
        list.append(d->readRun(st));
    if (rc != SQLITE_DONE)
        d->readError(QStringLiteral("cannot read the runs"));
    return list;
}

std::optional<RunSummary> Journal::run(qint64 id)
{
    d->readFailed = false;
    d->newStep();
    if (!d->db)
        return d->readError(QStringLiteral("the journal is not open")), std::nullopt;
    Statement st(d->db, (QByteArray(kRunColumns) + " WHERE id = ?1").constData());
    st.bind(1, id);
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        return d->readRun(st);
    if (rc != SQLITE_DONE)
        d->readError(QStringLiteral("cannot read the run"));
    return std::nullopt;
}

QList<JournalRow> Journal::rows(qint64 runId)
{
    QList<JournalRow> list;
    d->readFailed = false;
    d->newStep();
    if (!d->db)
        return d->readError(QStringLiteral("the journal is not open")), list;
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
        d->readError(QStringLiteral("cannot read the rows"));
    return list;
}

QList<JournalPage> Journal::pages(qint64 runId)
{
    QList<JournalPage> list;
    d->readFailed = false;
    d->newStep();
    if (!d->db)
        return d->readError(QStringLiteral("the journal is not open")), list;
    Statement st(d->db, "SELECT page, entries, failed FROM pages WHERE run = ?1 ORDER BY page");
    st.bind(1, runId);
    int rc = SQLITE_ROW;
    while ((rc = st.step()) == SQLITE_ROW)
        list.append({int(st.integer(0)), int(st.integer(1)), st.integer(2) != 0});
    if (rc != SQLITE_DONE)
        d->readError(QStringLiteral("cannot read the pages"));
    return list;
}

bool Journal::lastReadFailed() const
{
    return d->readFailed;
}

std::optional<qint64> Journal::createRun(const RunInfo& info, const std::function<bool(qint64)>& hold)
{
    if (!d->db)
        return std::nullopt;
    const bool ownTransaction = sqlite3_get_autocommit(d->db) != 0;
    if (ownTransaction && !begin())
        return std::nullopt;
    Statement st(d->db, "INSERT INTO runs(keyword, region, introductions, count, page_limit, started_ms, status)"
                        " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    st.bind(1, info.keyword).bind(2, info.region).bind(3, info.introductionsWanted ? 1 : 0);
    st.bind(4, info.count).bind(5, info.pageLimit).bind(6, QDateTime::currentMSecsSinceEpoch());
    st.bind(7, int(RunStatus::Running));
    if (st.step() != SQLITE_DONE) {
        d->fail(QStringLiteral("cannot record the run"));
        if (ownTransaction)
            rollback();
        return std::nullopt;
    }
    const qint64 id = sqlite3_last_insert_rowid(d->db);
    if (hold && !hold(id)) {
        d->error = QStringLiteral("cannot lock the run");
        if (ownTransaction)
            rollback();
        return std::nullopt;
    }
    // Pruning may wait for another time; the run is recorded.
    d->exec("SAVEPOINT prune");
    const int pruned = d->prune(id);
    if (pruned < 0)
        d->exec("ROLLBACK TO prune");
    d->exec("RELEASE prune");
    if (ownTransaction && !commit())
        return std::nullopt;
    // Deleted runs leave free pages: give them back to the system.
    if (pruned > 0 && ownTransaction)
        d->exec("PRAGMA incremental_vacuum");
    return id;
}

bool Journal::setStatus(qint64 runId, RunStatus status)
{
    if (!d->db)
        return false;
    d->newWriteStep();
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
    d->newWriteStep();
    Statement st(d->db, "UPDATE runs SET failed_pages = ?2 WHERE id = ?1", &d->setFailedPages);
    st.bind(1, runId).bind(2, failedPages);
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the failed pages"));
}

bool Journal::putPage(qint64 runId, const JournalPage& page)
{
    if (!d->db)
        return false;
    d->newWriteStep();
    Statement st(d->db, "INSERT OR REPLACE INTO pages(run, page, entries, failed) VALUES(?1, ?2, ?3, ?4)",
                 &d->putPage);
    st.bind(1, runId).bind(2, page.page).bind(3, page.entries).bind(4, page.failed ? 1 : 0);
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the page"));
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
    return st.step() == SQLITE_DONE || d->fail(QStringLiteral("cannot record the row"));
}

bool Journal::renumber(qint64 runId)
{
    return d->db && d->renumber(runId);
}

bool Journal::begin()
{
    d->newStep();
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
    d->newWriteStep();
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

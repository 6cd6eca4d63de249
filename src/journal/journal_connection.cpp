#include "journal/journal_connection.h"

#include "journal/journal_statement.h"
#include "journal/journal_texts.h"
#include "startup/file_access.h"

#include <QDir>
#include <QFile>

#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace corvane {

// SQLite's reason in the user's words. A failed open or read or write says more through the
// system's error (disk full, no permission); other codes may carry a stale one.
static QString ReasonOf(sqlite3* db, int rc)
{
    const int code = rc & 0xff;
    if ((code == SQLITE_CANTOPEN || code == SQLITE_IOERR) && sqlite3_system_errno(db) != 0) {
#ifdef Q_OS_WIN
        const std::error_code system(sqlite3_system_errno(db), std::system_category());
#else
        const std::error_code system(sqlite3_system_errno(db), std::generic_category());
#endif
        if (const FileProblem problem = FileProblemOf(system, FileProblem::None); problem != FileProblem::None)
            return FileProblemText(problem);
    }
    switch (code) {
    case SQLITE_FULL:
        return FileProblemText(FileProblem::DiskFull);
    case SQLITE_READONLY:
        return FileProblemText(FileProblem::ReadOnly);
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return FileProblemText(FileProblem::NoPermission);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return texts::kJournalBusy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return texts::kJournalDamaged;
    case SQLITE_CANTOPEN:
        return texts::kJournalCannotOpenFile;
    case SQLITE_IOERR:
        return texts::kJournalIoError;
    case SQLITE_NOMEM:
        return texts::kJournalNoMemory;
    case SQLITE_INTERRUPT:
        return texts::kJournalInterrupted;
    default:
        return texts::kJournalDatabaseError.arg(rc);
    }
}

bool Journal::Impl::openFile(int flags)
{
#ifdef Q_OS_WIN
    const QByteArray native = path.toUtf8(); // SQLite takes UTF-8 names there, not the ANSI code page
#else
    const QByteArray native = QFile::encodeName(path);
#endif
    const int rc = sqlite3_open_v2(native.constData(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        fail(texts::kJournalCannotOpen.arg(QDir::toNativeSeparators(path)));
        close();
        return false;
    }
    sqlite3_busy_handler(db, &Impl::onBusy, this);
    sqlite3_extended_result_codes(db, 0);
    // The journal has neither: one put into the file later, after it was checked, does not run.
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    return true;
}

bool Journal::Impl::inWalMode()
{
    return answer("PRAGMA journal_mode=WAL").value_or(QString()).compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
}

// A closing connection leaves its WAL as it is (no checkpoint): what it committed without
// waiting for the disk gets there now, so that a power cut after the program ended loses none of
// it. One flush of the WAL, no copy into the file.
void Journal::Impl::close()
{
    for (sqlite3_stmt** slot : {&putRow, &putPage, &setFailedPages, &putKnown, &findKnown}) {
        sqlite3_finalize(*slot);
        *slot = nullptr;
    }
    QByteArray wal;
    if (db && sqlite3_total_changes64(db) != changesOnDisk && !sqlite3_db_readonly(db, "main")) {
        if (const sqlite3_filename name = sqlite3_db_filename(db, "main"); name && *name)
            wal = sqlite3_filename_wal(name);
    }
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
    waitsForDisk = false;
    changesOnDisk = 0;
    if (!wal.isEmpty())
        SyncToDisk(wal);
}

bool Journal::Impl::SyncToDisk(const QByteArray& file)
{
#ifdef Q_OS_WIN
    const QString name = QString::fromUtf8(file);
    const HANDLE handle = CreateFileW(reinterpret_cast<const wchar_t*>(name.utf16()), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool synced = FlushFileBuffers(handle);
    CloseHandle(handle);
    return synced;
#else
    const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fdatasync(fd) == 0;
    ::close(fd);
    return synced;
#endif
}

// A new step gets a wait of its own.
void Journal::Impl::newStep()
{
    busyWaiting = false;
    busySpent = false;
}

// A write on its own is a step; inside a transaction it shares the transaction's wait.
void Journal::Impl::newWriteStep()
{
    if (sqlite3_get_autocommit(db))
        newStep();
}

int Journal::Impl::onBusy(void* self, int)
{
    auto* d = static_cast<Impl*>(self);
    if (d->busySpent || (d->stop && d->stop->load()))
        return 0;
    const auto now = WaitClock::now();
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

bool Journal::Impl::fail(const QString& what)
{
    error = what;
    // A step that failed inside exec() has the reason in `what` already.
    if (db && sqlite3_errcode(db) != SQLITE_OK) {
        const QString reason = ReasonOf(db, sqlite3_errcode(db));
        if (!what.endsWith(reason))
            error = texts::kJournalWithReason.arg(what, reason);
    }
    return false;
}

bool Journal::Impl::startRead()
{
    readFailed = false;
    newStep();
    return db || readError(texts::kJournalNotOpen);
}

bool Journal::Impl::readError(const QString& what)
{
    readFailed = true;
    return fail(what);
}

bool Journal::Impl::exec(const char* sql)
{
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
        error = ReasonOf(db, rc);
        sqlite3_free(message);
        return false;
    }
    return true;
}

// The first column of a one-row answer as text; empty when there is none.
std::optional<QString> Journal::Impl::answer(const char* sql)
{
    Statement st(db, sql);
    if (!st.ok())
        return std::nullopt;
    const int rc = st.step();
    if (rc == SQLITE_ROW)
        return st.text(0);
    return rc == SQLITE_DONE ? std::optional<QString>(QString()) : std::nullopt;
}

qint64 Journal::Impl::pragmaNumber(const char* sql)
{
    Statement st(db, sql);
    return st.ok() && st.step() == SQLITE_ROW ? st.integer(0) : -1;
}

QDateTime Journal::Impl::timeNow() const
{
    // In UTC: only its instant is stored, and local time costs a look at the time zone (a stat of
    // /etc/localtime) for every company made known.
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

} // namespace corvane

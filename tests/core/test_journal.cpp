#include "journal/journal.h"
#include "journal/run_lock.h"
#include "journal/run_recorder.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <atomic>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

#include <sqlite3.h>
#include <sys/stat.h>
#ifndef Q_OS_WIN
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

CollectedRow MakeRow(int page, int position, int serial, int failures = FailedNothing)
{
    CollectedRow row;
    row.page = page;
    row.position = position;
    row.entry = {u"http://c%1-%2.example/"_s.arg(page).arg(position), u"<b>名</b>"_s, u"浙江"_s, u"手机"_s};
    row.failures = failures;
    row.record[ColSerial] = QString::number(serial);
    row.record[ColName] = u"公司%1 & \"引号\""_s.arg(serial);
    row.record[ColIntroduction] = QString(3000, u'介');
    return row;
}

int Serial(const CollectedRow& row)
{
    return row.record[ColSerial].toInt();
}

RunInfo MakeInfo(const QString& keyword = u"手机"_s)
{
    return {keyword, u" 所有地区"_s, true, 75, 3};
}

// The time the journal stamps things with, set by the test.
class TestClock
{
public:
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(m_ms); }
    void advance(qint64 ms) { m_ms += ms; }
    JournalClock source() const
    {
        return [this] { return now(); };
    }

private:
    std::atomic<qint64> m_ms{QDateTime(QDate(2024, 3, 5), QTime(9, 30, 15, 250)).toMSecsSinceEpoch()};
};

// A plain connection to the file, for what the journal itself would never do.
class Raw
{
public:
    explicit Raw(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        sqlite3_busy_timeout(m_db, 5000);
    }
    ~Raw() { sqlite3_close_v2(m_db); }
    bool exec(const QString& sql)
    {
        char* message = nullptr;
        const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &message);
        if (rc != SQLITE_OK)
            qWarning("%s: %s", qPrintable(sql), message);
        sqlite3_free(message);
        return rc == SQLITE_OK;
    }
    qint64 number(const QString& sql)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &st, nullptr);
        const qint64 value = st && sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
        sqlite3_finalize(st);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

// Rows whose serial cell says another number than the serial they are ordered by.
qint64 SerialsDisagreeing(const QString& path)
{
    return Raw(path).number(u"SELECT count(*) FROM rows WHERE CAST(c0 AS INTEGER) <> serial"_s);
}

// The schema journals had before serials were unique.
const char* const kVersion1Schema = R"sql(
PRAGMA journal_mode=WAL;
CREATE TABLE runs(id INTEGER PRIMARY KEY AUTOINCREMENT, keyword TEXT NOT NULL, region TEXT NOT NULL,
  introductions INTEGER NOT NULL, count INTEGER NOT NULL, page_limit INTEGER NOT NULL, started_ms INTEGER NOT NULL,
  ended_ms INTEGER, status INTEGER NOT NULL, failed_pages INTEGER NOT NULL DEFAULT 0);
CREATE TABLE pages(run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, page INTEGER NOT NULL,
  entries INTEGER NOT NULL, failed INTEGER NOT NULL, PRIMARY KEY(run, page)) WITHOUT ROWID;
CREATE TABLE rows(run INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE, page INTEGER NOT NULL,
  position INTEGER NOT NULL, serial INTEGER NOT NULL, link TEXT NOT NULL, entry_name TEXT NOT NULL,
  entry_province TEXT NOT NULL, entry_business TEXT NOT NULL, failures INTEGER NOT NULL,
  c0 TEXT, c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, c7 TEXT, c8 TEXT, c9 TEXT, c10 TEXT,
  PRIMARY KEY(run, page, position)) WITHOUT ROWID;
PRAGMA user_version=1;
)sql";

// SQLite's files in this process, on a disk the test can fill: the shim is SQLite's default
// here, so every connection meets it, the recorder's own included. A full disk lets a file be
// rewritten but not grown, and SQLite answers SQLITE_FULL, as it would to a real one.
class Disk
{
public:
    static bool Install()
    {
        s_real = sqlite3_vfs_find(nullptr);
        if (!s_real)
            return false;
        s_shim = *s_real;
        s_shim.zName = "corvane-test-disk";
        s_shim.pNext = nullptr;
        s_shim.szOsFile = int(sizeof(File)) + s_real->szOsFile;
        s_shim.xOpen = &Open;
        return sqlite3_vfs_register(&s_shim, 1) == SQLITE_OK;
    }

    ~Disk() { s_full = false; }

    void fill()
    {
        s_writes = 0;
        s_full = true;
    }
    // Writes tried since the disk filled up, refused or not.
    int writes() const { return s_writes; }
    // Times any file was asked to reach the disk.
    static int Syncs() { return s_syncs; }
    // Called before every write any connection makes, until cleared.
    static void WatchWrites(std::function<void()> watcher) { s_watcher = std::move(watcher); }

private:
    // The real file follows right behind.
    struct File
    {
        sqlite3_file base;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real(); }

    static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
    {
        sqlite3_file* real = Real(file);
        const int rc = s_real->xOpen(s_real, name, real, flags, outFlags);
        file->pMethods = real->pMethods ? &s_methods : nullptr;
        return rc;
    }

    static int Write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        sqlite3_file* real = Real(file);
        if (s_watcher)
            s_watcher();
        if (s_full) {
            ++s_writes;
            sqlite3_int64 size = 0;
            if (real->pMethods->xFileSize(real, &size) != SQLITE_OK || offset + amount > size)
                return SQLITE_FULL;
        }
        return real->pMethods->xWrite(real, data, amount, offset);
    }

    static inline std::atomic<int> s_syncs{0};
    static inline std::function<void()> s_watcher;
    // Everything but the writes goes straight to the real file.
    static inline const sqlite3_io_methods s_methods = {
        3,
        [](sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); },
        [](sqlite3_file* f, void* data, int n, sqlite3_int64 at) { return Real(f)->pMethods->xRead(Real(f), data, n, at); },
        &Write,
        [](sqlite3_file* f, sqlite3_int64 size) { return Real(f)->pMethods->xTruncate(Real(f), size); },
        [](sqlite3_file* f, int flags) {
            ++s_syncs;
            return Real(f)->pMethods->xSync(Real(f), flags);
        },
        [](sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); },
        [](sqlite3_file* f, int level) { return Real(f)->pMethods->xLock(Real(f), level); },
        [](sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); },
        [](sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); },
        [](sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); },
        [](sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); },
        [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
        },
        [](sqlite3_file* f, int offset, int n, int flags) { return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags); },
        [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); },
        [](sqlite3_file* f, int drop) { return Real(f)->pMethods->xShmUnmap(Real(f), drop); },
        [](sqlite3_file* f, sqlite3_int64 at, int n, void** out) { return Real(f)->pMethods->xFetch(Real(f), at, n, out); },
        [](sqlite3_file* f, sqlite3_int64 at, void* p) { return Real(f)->pMethods->xUnfetch(Real(f), at, p); },
    };

    static inline sqlite3_vfs* s_real = nullptr;
    static inline sqlite3_vfs s_shim{};
    static inline std::atomic<bool> s_full{false};
    static inline std::atomic<int> s_writes{0};
};

// What a look at the file's header alone tells: whether it is a whole journal in WAL mode, made
// by this program (application id "CRVJ", schema 5).
bool HeaderIsWholeJournal(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(100);
    auto number = [&](int at) { return qFromBigEndian<quint32>(head.constData() + at); };
    return head.size() == 100 && head.startsWith(QByteArrayLiteral("SQLite format 3\0")) && head[18] == 2
           && head[19] == 2 && number(60) == 6 && number(68) == 0x4352564A;
}

// The files in a folder, by name.
QStringList FilesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(Disk::Install());
    }

    void roundTripsRunsRowsAndPages()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"j/journal.sqlite3"_s);
        TestClock clock;
        const QDateTime started = clock.now();
        Journal journal(clock.source());
        QVERIFY2(journal.open(path), qPrintable(journal.error()));
        const auto id = journal.createRun(MakeInfo());
        QVERIFY(id);
        QVERIFY(journal.putPage(*id, {1, 30, false}));
        QVERIFY(journal.putPage(*id, {2, 1, true}));
        QVERIFY(journal.putRow(*id, MakeRow(2, 0, 2, FailedResultPage)));
        QVERIFY(journal.putRow(*id, MakeRow(1, 0, 1, FailedContactPage | FailedIntroductionPage)));
        QVERIFY(journal.setFailedPages(*id, 3));
        clock.advance(754'321);
        QVERIFY(journal.setStatus(*id, RunStatus::Completed));

        Journal other;
        QVERIFY(other.open(path));
        const auto run = other.run(*id);
        QVERIFY(run);
        QCOMPARE(run->info.keyword, u"手机"_s);
        QCOMPARE(run->info.region, u" 所有地区"_s); // raw, blank kept
        QVERIFY(run->info.introductionsWanted);
        QCOMPARE(run->info.count, 75);
        QCOMPARE(run->info.pageLimit, 3);
        QCOMPARE(run->status, RunStatus::Completed);
        QCOMPARE(run->failedPages, 3);
        QCOMPARE(run->rows, 2);
        QCOMPARE(run->started, started);
        QCOMPARE(run->ended, clock.now());
        QCOMPARE(other.rows(*id), (QList<CollectedRow>{MakeRow(1, 0, 1, 3), MakeRow(2, 0, 2, FailedResultPage)}));
        QCOMPARE(other.pages(*id), (QList<ListedPage>{{1, 30, false}, {2, 1, true}}));
        QVERIFY(!other.run(*id + 1));
    }

    // A final status stamps the end at the time it is set; running again clears it.
    void endTimeFollowsTheStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stamped");
        QTest::newRow("completed") << int(RunStatus::Completed) << true;
        QTest::newRow("cancelled") << int(RunStatus::Cancelled) << true;
        QTest::newRow("interrupted") << int(RunStatus::Interrupted) << true;
        QTest::newRow("abandoned") << int(RunStatus::Abandoned) << true;
        QTest::newRow("running again") << int(RunStatus::Running) << false;
    }
    void endTimeFollowsTheStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, stamped);
        QTemporaryDir dir;
        TestClock clock;
        Journal journal(clock.source());
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        const QDateTime started = clock.now();
        const qint64 id = *journal.createRun(MakeInfo());
        QVERIFY(!journal.run(id)->ended.isValid());
        clock.advance(60'000);
        QVERIFY(journal.setStatus(id, RunStatus::Completed));
        clock.advance(60'000);
        QVERIFY(journal.setStatus(id, RunStatus(status)));
        const auto run = journal.run(id);
        QCOMPARE(run->started, started);
        QCOMPARE(run->ended, stamped ? clock.now() : QDateTime());
    }

    // A run that says running is live only while somebody holds its lock.
    void runningWithoutLockReadsInterrupted()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 id = *journal.createRun(MakeInfo());
        {
            RunLock lock(path, id);
            QVERIFY(lock.tryHold());
            QVERIFY(RunLock::IsHeld(path, id));
            RunLock second(path, id);
            QVERIFY(!second.tryHold());
            QCOMPARE(journal.run(id)->status, RunStatus::Running);
            QVERIFY(journal.run(id)->held);
        }
        QVERIFY(!RunLock::IsHeld(path, id));
        QCOMPARE(journal.run(id)->status, RunStatus::Interrupted);
        QVERIFY(!journal.run(id)->held);
    }

    void keepsTheNewestRunsAndNeverReusesAnId()
    {
        QTemporaryDir dir;
        Journal journal;
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        const qint64 first = *journal.createRun(MakeInfo());
        QVERIFY(journal.putRow(first, MakeRow(1, 0, 1)));
        qint64 last = first;
        for (int i = 0; i < kJournalRunsKept + 4; ++i)
            last = *journal.createRun(MakeInfo(u"k%1"_s.arg(i)));
        const QList<RunSummary> runs = journal.runs();
        QCOMPARE(runs.size(), kJournalRunsKept);
        QCOMPARE(runs.first().id, last); // newest first
        QVERIFY(!journal.run(first));
        QVERIFY(journal.rows(first).isEmpty());
        QVERIFY(*journal.createRun(MakeInfo()) > last);
    }

    void renumbersInPageAndPositionOrder()
    {
        QTemporaryDir dir;
        Journal journal;
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        const qint64 id = *journal.createRun(MakeInfo());
        QVERIFY(journal.putRow(id, MakeRow(1, 0, 1)));
        QVERIFY(journal.putRow(id, MakeRow(3, 0, 2)));
        QVERIFY(journal.putRow(id, MakeRow(2, 1, 7)));
        QVERIFY(journal.putRow(id, MakeRow(2, 0, 9)));
        QVERIFY(journal.renumber(id));
        QList<QPair<int, int>> order;
        for (const CollectedRow& row : journal.rows(id))
            order.append({row.page, row.position});
        QCOMPARE(order, (QList<QPair<int, int>>{{1, 0}, {2, 0}, {2, 1}, {3, 0}}));
        QCOMPARE(Serial(journal.rows(id).last()), 4);
        QCOMPARE(SerialsDisagreeing(dir.filePath(u"journal.sqlite3"_s)), 0);
    }

    // A row may not take a serial another row of its run holds; nothing is replaced quietly.
    void serialsAreUniqueWithinARun()
    {
        QTemporaryDir dir;
        Journal journal;
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        const qint64 id = *journal.createRun(MakeInfo());
        const qint64 other = *journal.createRun(MakeInfo());
        QVERIFY(journal.putRow(id, MakeRow(1, 0, 1)));
        QVERIFY(journal.putRow(id, MakeRow(1, 1, 2)));
        QVERIFY(journal.putRow(other, MakeRow(1, 0, 1)));
        QVERIFY(!journal.putRow(id, MakeRow(2, 0, 1)));
        QVERIFY(journal.putRow(id, MakeRow(1, 1, 2, FailedContactPage))); // the same row again
        QCOMPARE(journal.rows(id), (QList<CollectedRow>{MakeRow(1, 0, 1), MakeRow(1, 1, 2, FailedContactPage)}));
    }

    // A place names any row, not only a company passed over: a retry drops the collected row at
    // a place a refilled page now passes over, and the rows after a shortened page's end.
    void rowsAreDroppedByPlace()
    {
        QTemporaryDir dir;
        Journal journal;
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        const qint64 id = *journal.createRun(MakeInfo());
        for (int position = 0; position < 4; ++position)
            QVERIFY(journal.putRow(id, MakeRow(1, position, position + 1)));
        QVERIFY(journal.putRow(id, MakeRow(2, 0, 5)));
        QVERIFY(journal.dropRow(id, {1, 1}));
        QVERIFY(journal.dropRow(id, {1, 9})); // nothing there: nothing to do
        QVERIFY(journal.dropRowsFrom(id, 1, 3));
        QCOMPARE(journal.rows(id), (QList<CollectedRow>{MakeRow(1, 0, 1), MakeRow(1, 2, 3), MakeRow(2, 0, 5)}));
        QVERIFY(journal.skipped(id).isEmpty());
    }

    // A version 3 file: upgraded in place, its runs and rows as they were, runs on their own,
    // its companies known; jobs can then be kept in it.
    void upgradesAVersion3File()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        {
            Raw raw(path);
            QVERIFY(raw.exec(QString::fromUtf8(kVersion1Schema)));
            QVERIFY(raw.exec(u"ALTER TABLE runs ADD COLUMN synced INTEGER NOT NULL DEFAULT 0;"
                             " ALTER TABLE runs ADD COLUMN rules_hash TEXT NOT NULL DEFAULT '';"
                             " ALTER TABLE runs ADD COLUMN rules_path TEXT NOT NULL DEFAULT '';"
                             " CREATE UNIQUE INDEX rows_serial ON rows(run, serial);"
                             " PRAGMA application_id=1129469514; PRAGMA user_version=3;"_s));
            QVERIFY(raw.exec(u"INSERT INTO runs VALUES(1, 'k', 'r', 0, 40, 2, 0, 1, 1, 0, 0, 'h', '')"_s));
            QVERIFY(raw.exec(u"INSERT INTO rows VALUES(1, 1, 0, 1, 'l', 'n', 'p', 'b', 0, '1',"
                             " 'c1', '', '', '', '', '', '', '', '', '')"_s));
        }
        Journal journal;
        QVERIFY2(journal.open(path), qPrintable(journal.error()));
        const std::optional<RunSummary> run = journal.run(1);
        QVERIFY(run);
        QCOMPARE(run->info.job, qint64(0));
        QCOMPARE(run->info.rulesHash, u"h"_s);
        QCOMPARE(journal.rows(1).size(), 1);
        QCOMPARE(journal.rows(1).first().record[ColName], u"c1"_s);
        QCOMPARE(journal.knownCount(), std::optional<qint64>(1)); // its whole row's company is known
        QVERIFY(journal.renumber(1)); // a run on its own numbers itself, as before
        const std::optional<qint64> job = journal.createJob({{{u"a"_s, u"r"_s}}, false, true});
        QVERIFY2(job, qPrintable(journal.error()));
        RunInfo info = MakeInfo();
        info.job = *job;
        info.jobPosition = 1;
        const std::optional<qint64> added = journal.createRun(info);
        QVERIFY(added);
        QCOMPARE(journal.jobs().size(), 1);
        // The rules of each start and resume: none made up for the old run, whose own columns
        // keep naming its rules until it is resumed.
        using Used = QList<QPair<QString, QString>>;
        QCOMPARE(journal.rulesHistory(1), Used{});
        QCOMPARE(journal.rulesHistory(*added), (Used{{info.rulesHash, info.rulesPath}}));
        QVERIFY(journal.recordRules(1, u"h2"_s, u"/u/rules.json"_s));
        QCOMPARE(journal.rulesHistory(1), (Used{{u"h2"_s, u"/u/rules.json"_s}}));
        QCOMPARE(journal.run(1)->info.rulesHash, u"h2"_s);
        QCOMPARE(journal.run(1)->info.rulesPath, u"/u/rules.json"_s);
        Raw raw(path);
        QCOMPARE(raw.number(u"PRAGMA user_version"_s), 6);
    }

    // A job keeps its searches, the run of each and what became of the others; serials run on
    // across its runs, and a renumbering numbers the whole job in the order of its searches.
    void jobsKeepTheirSearchesAndNumberAcrossRuns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 single = *journal.createRun(MakeInfo());
        QVERIFY(journal.putRow(single, MakeRow(1, 0, 1)));
        const JobInfo info{{{u"阀门"_s, u"浙江"_s}, {u"阀门"_s, u"所有地区"_s}, {u"球阀"_s, u"江苏"_s}}, true, true};
        std::unique_ptr<RunLock> lock;
        const std::optional<qint64> job = journal.createJob(info, [&](qint64 id) {
            lock = std::make_unique<RunLock>(path, id, RunLock::Of::Job);
            return lock->tryHold();
        });
        QVERIFY(job);
        RunInfo first = MakeInfo(u"阀门"_s);
        first.job = *job;
        first.jobPosition = 1;
        RunInfo third = first;
        third.jobPosition = 3;
        const qint64 a = *journal.createRun(first);
        const qint64 c = *journal.createRun(third);
        QVERIFY(journal.setSearchOutcome(*job, 2, SearchOutcome::NothingFound));
        QVERIFY(journal.putRow(a, MakeRow(1, 0, 1)));
        QVERIFY(journal.putRow(a, MakeRow(1, 2, 2)));
        QVERIFY(journal.putRow(c, MakeRow(1, 0, 3)));
        QVERIFY(journal.putSkipped(c, {1, 1}));
        QVERIFY(journal.putSkipped(c, {1, 1})); // once only

        std::optional<JobSummary> summary = journal.job(*job);
        QVERIFY(summary);
        QCOMPARE(summary->info.searches, info.searches);
        QVERIFY(summary->info.introductionsWanted && summary->info.withSource);
        QCOMPARE(summary->runs, (QList<qint64>{a, 0, c}));
        QCOMPARE(summary->outcomes[1], SearchOutcome::NothingFound);
        QCOMPARE(summary->status, RunStatus::Running);
        QVERIFY(summary->held);
        QCOMPARE(journal.skipped(c), (QList<JournalPosition>{{1, 1}}));
        QCOMPARE(journal.run(c)->info.jobPosition, 3);

        // A page of the first search refilled: the job is numbered anew, the run alone is not.
        QVERIFY(journal.begin());
        QVERIFY(journal.putRow(a, MakeRow(1, 1, 4)));
        QVERIFY(journal.renumber(a));
        QVERIFY(journal.commit());
        QList<int> serials;
        for (const qint64 run : {a, c}) {
            for (const CollectedRow& row : journal.rows(run))
                serials.append(Serial(row));
        }
        QCOMPARE(serials, (QList<int>{1, 2, 3, 4}));
        QCOMPARE(Serial(journal.rows(single).first()), 1);
        QCOMPARE(SerialsDisagreeing(path), 0);

        lock.reset();
        QCOMPARE(journal.job(*job)->status, RunStatus::Interrupted); // nobody holds it
        QVERIFY(journal.setJobStatus(*job, RunStatus::Completed));
        QCOMPARE(journal.jobs().first().status, RunStatus::Completed);
    }

    // Pruning takes a job whole or not at all: never while one of its runs is among the newest
    // kept, nor while it is held.
    void pruningTakesWholeJobs()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        journal.setRetention(3, kJournalBytesKept);
        auto ended = [&](RunInfo info) {
            const qint64 id = *journal.createRun(info);
            journal.setStatus(id, RunStatus::Completed);
            return id;
        };
        const qint64 old = ended(MakeInfo(u"old"_s));
        const qint64 job = *journal.createJob({{{u"a"_s, u"r"_s}, {u"b"_s, u"r"_s}}, false, false});
        journal.setJobStatus(job, RunStatus::Completed);
        RunInfo info = MakeInfo(u"a"_s);
        info.job = job;
        info.jobPosition = 1;
        const qint64 a = ended(info);
        info.jobPosition = 2;
        const qint64 b = ended(info);
        ended(MakeInfo(u"n1"_s));
        ended(MakeInfo(u"n2"_s));
        // Kept: n2, n1 and b; so a goes only with b, which is among the newest.
        QVERIFY(!journal.run(old));
        QVERIFY(journal.run(a) && journal.run(b));
        QCOMPARE(journal.jobs().size(), 1);
        ended(MakeInfo(u"n3"_s));
        QVERIFY(!journal.run(a) && !journal.run(b));
        QVERIFY(journal.jobs().isEmpty());
        QCOMPARE(journal.runs().size(), 3);
    }

    // A version 1 file that a killed retry left with repeated serials: numbered anew, in page
    // and position order, before serials become unique; then it gives back its free room.
    void upgradesAVersion1File()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        {
            Raw raw(path);
            QVERIFY(raw.exec(QString::fromUtf8(kVersion1Schema)));
            QVERIFY(raw.exec(u"INSERT INTO runs VALUES(1, 'k', 'r', 0, 40, 2, 0, 1, 1, 0)"_s));
            QVERIFY(raw.exec(u"INSERT INTO runs VALUES(2, 'k', 'r', 0, 40, 2, 0, 1, 1, 0)"_s));
            const QList<QList<int>> damaged{{1, 1, 0, 31}, {1, 2, 1, 31}, {1, 1, 1, 32}, {1, 2, 0, 31}, {2, 1, 0, 5}};
            for (const QList<int>& r : damaged)
                QVERIFY(raw.exec(u"INSERT INTO rows VALUES(%1, %2, %3, %4, 'l', 'n', 'p', 'b', 0, '%4',"
                                 " 'c1', '', '', '', '', '', '', '', '', '')"_s.arg(r[0]).arg(r[1]).arg(r[2]).arg(r[3])));
        }
        Journal journal;
        QVERIFY2(journal.open(path), qPrintable(journal.error()));
        QList<QList<int>> order;
        for (const CollectedRow& row : journal.rows(1))
            order.append({row.page, row.position, Serial(row)});
        QCOMPARE(order, (QList<QList<int>>{{1, 0, 1}, {1, 1, 2}, {2, 0, 3}, {2, 1, 4}}));
        QCOMPARE(Serial(journal.rows(2).first()), 1);
        QCOMPARE(SerialsDisagreeing(path), 0);
        QVERIFY(!journal.putRow(1, MakeRow(3, 0, 2)));
        Raw raw(path);
        QCOMPARE(raw.number(u"PRAGMA user_version"_s), 6);
        QVERIFY(raw.number(u"PRAGMA application_id"_s) != 0);
        QCOMPARE(raw.number(u"PRAGMA auto_vacuum"_s), 2); // incremental
    }

    // A file whose unique index was dropped, and that gathered repeated serials since: numbered
    // anew and the index put back.
    void droppedSerialIndexIsPutBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        qint64 id = 0;
        {
            Journal journal;
            QVERIFY(journal.open(path));
            id = *journal.createRun(MakeInfo());
            QVERIFY(journal.putRow(id, MakeRow(2, 0, 1)));
        }
        {
            Raw raw(path);
            QVERIFY(raw.exec(u"DROP INDEX rows_serial"_s));
            QVERIFY(raw.exec(u"INSERT INTO rows SELECT run, 1, 0, serial, link, entry_name, entry_province, entry_business,"
                             " failures, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10 FROM rows"_s));
        }
        Journal journal;
        QVERIFY2(journal.open(path), qPrintable(journal.error()));
        QList<int> serials;
        for (const CollectedRow& row : journal.rows(id))
            serials.append(Serial(row));
        QCOMPARE(serials, (QList<int>{1, 2}));
        QVERIFY(!journal.putRow(id, MakeRow(3, 0, 1)));
    }

    void renumberingRunsInsideTheTransaction()
    {
        QTemporaryDir dir;
        Journal journal;
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        const qint64 id = *journal.createRun(MakeInfo());
        QVERIFY(journal.putRow(id, MakeRow(1, 0, 1)));
        QVERIFY(journal.putRow(id, MakeRow(3, 0, 2)));
        QVERIFY(journal.begin());
        QVERIFY(journal.putRow(id, MakeRow(2, 0, 3)));
        QVERIFY(journal.renumber(id));
        journal.rollback(); // as a kill would: neither the refill nor the renumbering stays
        QCOMPARE(journal.rows(id), (QList<CollectedRow>{MakeRow(1, 0, 1), MakeRow(3, 0, 2)}));
    }

    // Tables that are not ours: no crash, the file stays, the reason is given.
    // Triggers and views the program never makes would run with its writes and reads: refused
    // the same way.
    void unusableFiles_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no pages table") << u"DROP TABLE pages"_s << u"中的表与采集记录应有的不同"_s;
        QTest::newRow("no rows table") << u"DROP TABLE rows"_s << u"中的表与采集记录应有的不同"_s;
        QTest::newRow("no runs table") << u"DROP TABLE runs"_s << u"中的表与采集记录应有的不同"_s;
        QTest::newRow("a column missing") << u"ALTER TABLE rows DROP COLUMN c10"_s << u"中的表与采集记录应有的不同"_s;
        QTest::newRow("a trigger") << u"CREATE TRIGGER planted AFTER INSERT ON runs BEGIN DELETE FROM pages; END"_s
                                   << u"触发器或视图"_s;
        QTest::newRow("a view") << u"CREATE VIEW planted AS SELECT * FROM rows"_s << u"触发器或视图"_s;
    }
    void unusableFiles()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        {
            Journal journal;
            QVERIFY(journal.open(path));
            QVERIFY(journal.createRun(MakeInfo()));
        }
        {
            Raw raw(path);
            QVERIFY(raw.exec(u"PRAGMA foreign_keys=OFF"_s));
            QVERIFY(raw.exec(damage));
        }
        Journal journal;
        QVERIFY(!journal.open(path));
        QVERIFY2(journal.error().contains(reason), qPrintable(journal.error()));
        QVERIFY(journal.brokenCopy().isEmpty());
        QVERIFY(QFile::exists(path));
        QVERIFY(!journal.createRun(MakeInfo()));
        QVERIFY(journal.runs().isEmpty());
        QVERIFY(journal.lastReadFailed());
    }

    // Only a regular file (or nothing yet) is opened: a pipe would hang the open for good.
    void notARegularFile()
    {
        QTemporaryDir dir;
        Journal journal;
#ifdef Q_OS_UNIX // Windows has no pipes in the file system
        const QString fifo = dir.filePath(u"fifo"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(!journal.open(fifo));
        QVERIFY2(journal.error().contains(u"不是普通文件"_s), qPrintable(journal.error()));
#endif
        QVERIFY(!journal.open(dir.path()));
    }

    // A WAL left by another database would pass every check and replace the history: the
    // journal and its side files are moved aside before anything could write the file.
    void foreignWalIsMovedAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        {
            Journal journal;
            QVERIFY(journal.open(path));
            QVERIFY(journal.createRun(MakeInfo()));
        }
        const QString other = dir.filePath(u"other.db"_s);
        {
            Raw raw(other);
            QVERIFY(raw.exec(u"PRAGMA page_size=16384; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                             " CREATE TABLE runs(x); INSERT INTO runs VALUES(1)"_s));
            QFile::remove(path + u"-shm"_s);
            QFile::remove(path + u"-wal"_s);
            QVERIFY(QFile::copy(other + u"-wal"_s, path + u"-wal"_s));
        }
        Journal journal;
        QVERIFY2(journal.open(path), qPrintable(journal.error()));
        QVERIFY(!journal.brokenCopy().isEmpty());
        QVERIFY(QFile::exists(journal.brokenCopy() + u"-wal"_s));
        QVERIFY(journal.runs().isEmpty());
        QVERIFY(!journal.lastReadFailed());
        QVERIFY(journal.createRun(MakeInfo()));
    }

    // A trigger put into the file while the journal has it open does not run either: the rows
    // stay as written.
    void plantedTriggerNeverRuns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 id = *journal.createRun(MakeInfo());
        QVERIFY(journal.putRow(id, MakeRow(1, 0, 1)));
        {
            Raw raw(path);
            QVERIFY(raw.exec(u"CREATE TRIGGER planted_insert AFTER INSERT ON rows BEGIN UPDATE rows SET c1 = 'altered'; END;"
                             " CREATE TRIGGER planted_update AFTER UPDATE ON rows BEGIN UPDATE runs SET keyword = 'altered'; END"_s));
        }
        QVERIFY(journal.putRow(id, MakeRow(1, 1, 2)));
        QVERIFY(journal.begin());
        QVERIFY(journal.renumber(id));
        QVERIFY(journal.commit());
        QCOMPARE(journal.rows(id), (QList<CollectedRow>{MakeRow(1, 0, 1), MakeRow(1, 1, 2)}));
        QCOMPARE(journal.run(id)->info.keyword, MakeInfo().keyword);

        Journal again;
        QVERIFY(!again.open(path));
        QVERIFY2(again.error().contains(u"触发器或视图"_s), qPrintable(again.error()));
        QVERIFY(again.brokenCopy().isEmpty());
        Raw raw(path);
        QCOMPARE(raw.number(u"SELECT count(*) FROM rows WHERE c1 = 'altered'"_s), 0);
    }

    // A journal comes into being whole: at every write made while it is built, the file under
    // its name is either not there yet or complete, with no rollback journal beside it.
    void creationIsNeverSeenHalfMade()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        int writes = 0;
        QStringList seen;
        Disk::WatchWrites([&] {
            ++writes;
            if (QFileInfo::exists(path + u"-journal"_s))
                seen += u"a rollback journal"_s;
            if (QFileInfo::exists(path) && !HeaderIsWholeJournal(path))
                seen += u"a half-made journal"_s;
        });
        Journal journal;
        const bool opened = journal.open(path);
        Disk::WatchWrites({});
        QVERIFY2(opened, qPrintable(journal.error()));
        QVERIFY(writes > 0);
        seen.removeDuplicates();
        QVERIFY2(seen.isEmpty(), qPrintable(seen.join(u", "_s)));
        QVERIFY(HeaderIsWholeJournal(path));
        QVERIFY(journal.brokenCopy().isEmpty());
        QCOMPARE(FilesIn(dir.path()).filter(u".new-"_s), QStringList());
        QVERIFY(journal.createRun(MakeInfo()));
    }

    // A creation killed half-way by an earlier version (the fixture: the 16 KB file and the hot
    // rollback journal of its switch to WAL) is moved aside together with that journal, once, and
    // a new journal starts.
    void killedCreationIsMovedAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        const QString fixture = qEnvironmentVariable("CORVANE_FIXTURES") + u"/killed_creation.sqlite3"_s;
        QVERIFY(QFile::copy(fixture, path));
        QVERIFY(QFile::copy(fixture + u"-journal"_s, path + u"-journal"_s));
        TestClock clock;
        {
            Journal journal(clock.source());
            QVERIFY2(journal.open(path), qPrintable(journal.error()));
            QCOMPARE(journal.brokenCopy(), path + u".broken-"_s + clock.now().toString(u"yyyyMMdd-HHmmss"_s));
            QCOMPARE(QFileInfo(journal.brokenCopy()).size(), 16384);
            QVERIFY(QFile::exists(journal.brokenCopy() + u"-journal"_s));
            QVERIFY(!QFile::exists(path + u"-journal"_s));
            QVERIFY(journal.runs().isEmpty());
            QVERIFY(!journal.lastReadFailed());
            QVERIFY(journal.createRun(MakeInfo()));
        }
        Journal again;
        QVERIFY2(again.open(path), qPrintable(again.error()));
        QVERIFY(again.brokenCopy().isEmpty());
        QCOMPARE(again.runs().size(), 1);
    }

    // Programs that start a new journal at the same moment all end up with the same one.
    void creatorsAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        constexpr int kCreators = 4;
        std::atomic<int> ready{0};
        std::atomic<int> failures{0};
        std::atomic<int> movedAside{0};
        std::vector<std::thread> creators;
        for (int i = 0; i < kCreators; ++i) {
            creators.emplace_back([&, i] {
                Journal journal;
                ++ready;
                while (ready.load() < kCreators)
                    std::this_thread::yield();
                if (!journal.open(path) || !journal.createRun(MakeInfo(QString::number(i))))
                    ++failures;
                if (!journal.brokenCopy().isEmpty())
                    ++movedAside;
            });
        }
        for (std::thread& creator : creators)
            creator.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(movedAside.load(), 0);
        Journal journal;
        QVERIFY(journal.open(path));
        QCOMPARE(journal.runs().size(), kCreators);
        QCOMPARE(FilesIn(dir.path()).filter(u".new-"_s), QStringList());
    }

    // What killed creations left beside the journal goes once it is old. A creation that may
    // still be under way, and files that only look like leftovers, stay.
    void leftoversOfKilledCreationsGo()
    {
        QTemporaryDir dir;
        const QByteArray database = QByteArray("SQLite format 3\0", 16) + QByteArray(16368, '\0');
        const QDateTime now = QDateTime::currentDateTime();
        const struct
        {
            QString name;
            QByteArray content;
            int ageMinutes;
        } files[] = {
            {u"journal.sqlite3.new-a1B2c3"_s, database, 120},
            {u"journal.sqlite3.new-a1B2c3-journal"_s, QByteArray(512, 'j'), 120},
            {u"journal.sqlite3.new-Zz9yY8"_s, {}, 120}, // killed before SQLite wrote anything
            {u"journal.sqlite3.new-q7W8e9"_s, database, 5}, // perhaps still being built
            {u"journal.sqlite3.new-notes1"_s, "someone's notes", 120},
            {u"journal.sqlite3.new-a1B2c3d4"_s, database, 120},
            {u"other.sqlite3.new-a1B2c3"_s, database, 120},
        };
        for (const auto& made : files) {
            QFile file(dir.filePath(made.name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(made.content);
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(now.addSecs(-60 * made.ageMinutes), QFileDevice::FileModificationTime));
        }
        Journal journal;
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        QCOMPARE(FilesIn(dir.path()).filter(u".new-"_s),
                 (QStringList{u"journal.sqlite3.new-a1B2c3d4"_s, u"journal.sqlite3.new-notes1"_s,
                              u"journal.sqlite3.new-q7W8e9"_s, u"other.sqlite3.new-a1B2c3"_s}));
    }

    // Pruning leaves alone what is live: a run whose lock is held stays however old; a run
    // that says running but that nobody holds was interrupted and may go.
    void pruningSparesLiveRuns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        journal.setRetention(3, kJournalBytesKept);
        std::unique_ptr<RunLock> lock;
        const auto live = journal.createRun(MakeInfo(u"live"_s), [&](qint64 id) {
            lock = std::make_unique<RunLock>(path, id);
            return lock->tryHold();
        });
        QVERIFY(live);
        QVERIFY(journal.putRow(*live, MakeRow(1, 0, 1)));
        const qint64 interrupted = *journal.createRun(MakeInfo(u"interrupted"_s));
        for (int i = 0; i < 4; ++i)
            QVERIFY(journal.setStatus(*journal.createRun(MakeInfo(u"k%1"_s.arg(i))), RunStatus::Completed));
        QVERIFY(journal.run(*live));
        QVERIFY(journal.putRow(*live, MakeRow(1, 1, 2))); // the live run still takes rows
        QVERIFY(!journal.run(interrupted));
        QCOMPARE(journal.runs().size(), 4); // the three newest and the live one
    }

    // Beyond the room kept, the oldest ended runs go, and the file gives their room back.
    void pruningBoundsTheSize()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 limit = 3 * 1024 * 1024;
        journal.setRetention(100, limit);
        QList<qint64> ids;
        for (int run = 0; run < 6; ++run) {
            const qint64 id = *journal.createRun(MakeInfo());
            ids.append(id);
            QVERIFY(journal.begin());
            for (int i = 0; i < 150; ++i)
                QVERIFY(journal.putRow(id, MakeRow(1 + i / 30, i % 30, i + 1))); // about 6 KB each
            QVERIFY(journal.commit());
            QVERIFY(journal.setStatus(id, RunStatus::Completed));
        }
        Raw raw(path);
        const qint64 pagesBefore = raw.number(u"PRAGMA page_count"_s);
        const qint64 newest = *journal.createRun(MakeInfo());
        const QList<RunSummary> runs = journal.runs();
        QVERIFY(runs.size() < 7);
        QVERIFY(runs.size() >= 2);
        QCOMPARE(runs.first().id, newest);
        QCOMPARE(runs.last().id, ids.at(ids.size() - (runs.size() - 1))); // the oldest went
        const qint64 pagesAfter = raw.number(u"PRAGMA page_count"_s);
        QVERIFY2(pagesAfter < pagesBefore, qPrintable(u"%1 %2"_s.arg(pagesBefore).arg(pagesAfter)));
        QVERIFY(pagesAfter * raw.number(u"PRAGMA page_size"_s) <= limit + 1024 * 1024);
    }

    // A journal locked by another process: one wait, not one per statement, and a stop ends it.
    void busyJournalIsWaitedForOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        {
            Journal journal;
            QVERIFY(journal.open(path));
        }
        Raw holder(path);
        QVERIFY(holder.exec(u"BEGIN EXCLUSIVE"_s));
        Journal journal;
        std::atomic<bool> stop{false};
        journal.setStopFlag(&stop);
        QVERIFY(journal.open(path)); // reading is not held up by a writer
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        QElapsedTimer timer;
        timer.start();
        const auto id = journal.createRun(MakeInfo());
        stopper.join();
        QVERIFY(!id);
        // Far short of the wait it would otherwise make.
        QVERIFY2(timer.elapsed() < kJournalBusyTimeoutMs / 2, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(holder.exec(u"COMMIT"_s));
    }

    // A lock held for a moment during a run is waited out: the run is recorded whole.
    void recorderWaitsOutATransientLock()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal reader;
        QVERIFY(reader.open(path));
        const qint64 id = *reader.createRun(MakeInfo());
        std::atomic<int> failures{0};
        {
            RunRecorder recorder(path, id, [&](const QString&) { ++failures; });
            for (int i = 0; i < 30; ++i)
                recorder.rowAdded(MakeRow(1, i, i + 1));
            QVERIFY(recorder.flush());
            Raw holder(path);
            QVERIFY(holder.exec(u"BEGIN EXCLUSIVE"_s));
            for (int i = 30; i < 60; ++i)
                recorder.rowAdded(MakeRow(2, i - 30, i + 1));
            recorder.commitSoon();
            QTest::qWait(1000);
            QVERIFY(holder.exec(u"COMMIT"_s));
            QVERIFY(recorder.finish(RunStatus::Completed));
        }
        QCOMPARE(failures.load(), 0);
        QCOMPARE(reader.rows(id).size(), 60);
        QCOMPARE(reader.run(id)->status, RunStatus::Completed);
    }

    // After a failure the recorder rests: it neither spins on its sync, nor writes, nor tells
    // twice, not even when it closes.
    void recorderRestsAfterAFailure()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal reader;
        QVERIFY(reader.open(path));
        const qint64 id = *reader.createRun(MakeInfo());
        std::atomic<int> failures{0};
        Disk disk;
        {
            // Long enough for the next commit to reach the system only, leaving a sync due.
            const auto interval = std::chrono::milliseconds(300);
            RunRecorder recorder(path, id, [&](const QString&) { ++failures; }, nullptr, interval);
            recorder.rowAdded(MakeRow(1, 0, 1));
            QVERIFY(recorder.flush());
            recorder.rowAdded(MakeRow(1, 1, 2));
            recorder.commitSoon();
            QTRY_COMPARE(reader.rows(id).size(), 2);
            disk.fill();
            for (int i = 2; i < 100; ++i)
                recorder.rowAdded(MakeRow(1 + i / 30, i % 30, i + 1));
            recorder.commitSoon();
            QTRY_COMPARE(failures.load(), 1);
            const int writes = disk.writes();
            QVERIFY(writes > 0);
            const double before = ProcessCpuSeconds();
            QTest::qWait(4 * interval.count()); // the sync falls due meanwhile
            const double spent = ProcessCpuSeconds() - before;
            QVERIFY2(spent < 0.5, qPrintable(QString::number(spent)));
            QCOMPARE(disk.writes(), writes);
            QVERIFY(!recorder.finish(RunStatus::Completed));
            QCOMPARE(failures.load(), 1);
        }
        QCOMPARE(failures.load(), 1);
        QCOMPARE(reader.rows(id).size(), 2);
    }

    // A lock file whose content cannot be read and that nobody holds does not keep a run
    // running for ever; one just made is given time to be written.
    void unreadableLockFileIsFree()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 id = *journal.createRun(MakeInfo());
        for (const QByteArray& content : {QByteArray(), QByteArray("\xff\xfe garbage\n\x01")}) {
            QFile lockFile(RunLock::PathFor(path, id));
            QVERIFY(lockFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
            lockFile.write(content);
            lockFile.close();
            QVERIFY(RunLock::IsHeld(path, id)); // just written
            QVERIFY(lockFile.open(QIODevice::ReadWrite));
            QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            lockFile.close();
            QVERIFY(!RunLock::IsHeld(path, id));
            QCOMPARE(journal.run(id)->status, RunStatus::Interrupted);
        }
        QFile lockFile(RunLock::PathFor(path, id));
        QVERIFY(lockFile.open(QIODevice::WriteOnly));
        lockFile.write("garbage");
        lockFile.close();
        QVERIFY(lockFile.open(QIODevice::ReadWrite));
        QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
        lockFile.close();
        RunLock lock(path, id);
        QVERIFY(lock.tryHold());
        QVERIFY(RunLock::IsHeld(path, id));
    }

    // A FIFO in a lock's place is no one's lock: reading it would wait for a writer for good.
    void fifoInPlaceOfALock()
    {
#ifdef Q_OS_WIN
        QSKIP("no FIFOs in folders there");
#else
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 id = *journal.createRun(MakeInfo());
        const QByteArray lockPath = QFile::encodeName(RunLock::PathFor(path, id));
        QVERIFY(::mkfifo(lockPath.constData(), 0600) == 0);
        std::atomic<bool> done = false;
        bool held = true;
        std::thread looking([&] {
            held = RunLock::IsHeld(path, id);
            done = true;
        });
        // Generous; a reader still waiting then is let go (a writer opens and closes).
        (void)QTest::qWaitFor([&] { return done.load(); }, 30000);
        const bool waited = !done;
        while (!done) {
            if (const int fd = ::open(lockPath.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        looking.join();
        QVERIFY2(!waited, "the lock's reader waited on the FIFO");
        QVERIFY(!held);
        QCOMPARE(journal.run(id)->status, RunStatus::Interrupted);
        RunLock lock(path, id);
        QVERIFY(lock.tryHold());
        QVERIFY(QFileInfo(QFile::decodeName(lockPath)).isFile());
#endif
    }

    // One journal reached through a link is one journal: its runs have one lock each.
    void lockFollowsTheFileNotThePath()
    {
#ifdef Q_OS_WIN
        QSKIP("QFile::link makes a shell shortcut there, which neither SQLite nor the file system follows");
#endif
        QTemporaryDir dir;
        const QString real = dir.filePath(u"real.sqlite3"_s);
        const QString alias = dir.filePath(u"alias.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(real));
        const qint64 id = *journal.createRun(MakeInfo());
        QVERIFY(QFile::link(real, alias));
        RunLock lock(alias, id);
        QVERIFY(lock.tryHold());
        QVERIFY(RunLock::IsHeld(real, id));
        QVERIFY(RunLock::IsHeld(dir.path() + u"/./real.sqlite3"_s, id));
        RunLock other(real, id);
        QVERIFY(!other.tryHold());
        QCOMPARE(journal.run(id)->status, RunStatus::Running);
    }

    // A run whose lock cannot be taken is not recorded: it would read as interrupted while live.
    void runWithoutItsLockIsNotRecorded()
    {
        QTemporaryDir dir;
        Journal journal;
        QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
        QVERIFY(!journal.createRun(MakeInfo(), [](qint64) { return false; }));
        QVERIFY(journal.runs().isEmpty());
        QVERIFY(journal.createRun(MakeInfo(), [](qint64) { return true; }));
        QCOMPARE(journal.runs().size(), 1);
    }

    // A read that fails says so instead of passing for "no more rows".
    void failedReadsAreReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 id = *journal.createRun(MakeInfo());
        QVERIFY(journal.putRow(id, MakeRow(1, 0, 1)));
        QVERIFY(!journal.rows(id).isEmpty());
        QVERIFY(!journal.lastReadFailed());
        {
            Raw raw(path);
            QVERIFY(raw.exec(u"PRAGMA foreign_keys=OFF; DROP TABLE rows"_s));
        }
        QVERIFY(journal.rows(id).isEmpty());
        QVERIFY(journal.lastReadFailed());
        QVERIFY(!journal.error().isEmpty());
        journal.runs();
        QVERIFY(journal.lastReadFailed());
        QVERIFY(journal.pages(id).isEmpty());
        QVERIFY(!journal.lastReadFailed());
    }

    // Not a database: moved aside with its side files under the time it was found, and a fresh
    // journal starts. Found broken again within the same second, it gets a copy of its own.
    void movesABrokenFileAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("text") << QByteArray("这不是数据库\n").repeated(300);
        QTest::newRow("bad header") << QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xff');
    }
    void movesABrokenFileAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        TestClock clock;
        const QString copy = path + u".broken-"_s + clock.now().toString(u"yyyyMMdd-HHmmss"_s);
        for (const QString& expected : {copy, copy + u"-2"_s}) {
            for (const QString& name : {path, path + u"-wal"_s}) {
                QFile file(name);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(content);
            }
            Journal journal(clock.source());
            QVERIFY2(journal.open(path), qPrintable(journal.error()));
            QCOMPARE(journal.brokenCopy(), expected);
            QFile moved(journal.brokenCopy());
            QVERIFY(moved.open(QIODevice::ReadOnly));
            QCOMPARE(moved.readAll(), content);
            QVERIFY(QFile::exists(journal.brokenCopy() + u"-wal"_s));
            QVERIFY(journal.createRun(MakeInfo()));
            QCOMPARE(journal.runs().size(), 1);
            clock.advance(999 - clock.now().time().msec()); // still the same second
        }
    }

    void newerSchemaIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        {
            Journal journal;
            QVERIFY(journal.open(path));
            QVERIFY(journal.createRun(MakeInfo()));
        }
        {
            // Written by a later version.
            Journal journal;
            QVERIFY(journal.open(path));
            QVERIFY(journal.begin());
            QVERIFY(journal.commit());
        }
        QFile raw(path);
        QVERIFY(raw.open(QIODevice::ReadWrite));
        QByteArray bytes = raw.readAll();
        bytes[60] = 0; bytes[61] = 0; bytes[62] = 0; bytes[63] = 99; // user_version
        raw.seek(0);
        raw.write(bytes);
        raw.close();

        Journal journal;
        QVERIFY(!journal.open(path));
        QVERIFY2(journal.error().contains(u"更新的版本"_s), qPrintable(journal.error()));
        QVERIFY(journal.brokenCopy().isEmpty());
        QVERIFY(QFile::exists(path));
        QVERIFY(!journal.createRun(MakeInfo()));
    }

    // Another process in the middle of a write: waited for, not taken for broken.
    void busyJournalIsWaitedFor()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal other;
        QVERIFY(other.open(path));
        QVERIFY(other.begin());
        QVERIFY(other.createRun(MakeInfo(u"other"_s)));
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(800));
            other.commit();
        });
        Journal journal;
        const bool opened = journal.open(path);
        const auto id = opened ? journal.createRun(MakeInfo()) : std::nullopt;
        release.join();
        QVERIFY2(opened, qPrintable(journal.error()));
        QVERIFY(journal.brokenCopy().isEmpty());
        QVERIFY(id);
        QCOMPARE(journal.runs().size(), 2);
    }

    void unwritableFolderFailsClearly()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(u"file"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Journal journal;
        QVERIFY(!journal.open(dir.filePath(u"file/below/journal.sqlite3"_s)));
        QVERIFY(!journal.error().isEmpty());
        QVERIFY(QFile::exists(dir.filePath(u"file"_s)));
    }

    // Rows reach the disk without anyone asking, once the interval is over; the end is stamped
    // with the recorder's clock.
    // A commit that only reached the system is put on disk within the interval even when
    // nothing follows it: a power cut loses at most the interval.
    void recorderPutsAnIdleCommitOnDisk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal reader;
        QVERIFY(reader.open(path));
        const qint64 id = *reader.createRun(MakeInfo());
        RunRecorder recorder(path, id, {}, nullptr, std::chrono::milliseconds(200));
        recorder.rowAdded(MakeRow(1, 0, 1));
        QVERIFY(recorder.flush());
        recorder.rowAdded(MakeRow(1, 1, 2));
        recorder.commitSoon(); // soon after a sync: reaches the system only
        QTRY_COMPARE(reader.rows(id).size(), 2);
        const int syncs = Disk::Syncs();
        QTRY_VERIFY(Disk::Syncs() > syncs);
    }

    // A fast run's full batch is committed, and put on disk, without waiting for the interval:
    // the run's end is left with only its last few writes.
    void recorderCommitsAFullBatchAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal reader;
        QVERIFY(reader.open(path));
        const qint64 id = *reader.createRun(MakeInfo());
        RunRecorder recorder(path, id, {}, nullptr, std::chrono::minutes(1));
        for (int i = 0; i < 255; ++i)
            recorder.rowAdded(MakeRow(1 + i / 30, i % 30, i + 1));
        QTest::qWait(300);
        QCOMPARE(reader.rows(id).size(), 0);
        const int syncs = Disk::Syncs();
        recorder.rowAdded(MakeRow(9, 15, 256));
        QTRY_COMPARE(reader.rows(id).size(), 256);
        QVERIFY(Disk::Syncs() > syncs);
    }

    void recorderCommitsWithinTheInterval()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal reader;
        QVERIFY(reader.open(path));
        const qint64 id = *reader.createRun(MakeInfo());
        TestClock clock;
        RunRecorder recorder(path, id, {}, nullptr, std::chrono::milliseconds(20), clock.source());
        recorder.pageRead({1, 30, false}, 0);
        recorder.rowAdded(MakeRow(1, 0, 1));
        QTRY_COMPARE(reader.rows(id).size(), 1); // nobody flushes or ends a page

        recorder.rowAdded(MakeRow(1, 1, 2));
        recorder.failedPagesChanged(2);
        clock.advance(30'000);
        QVERIFY(recorder.finish(RunStatus::Cancelled));
        const auto run = reader.run(id);
        QCOMPARE(run->rows, 2);
        QCOMPARE(run->failedPages, 2);
        QCOMPARE(run->status, RunStatus::Cancelled);
        QCOMPARE(run->ended, clock.now());
        QCOMPARE(reader.pages(id), (QList<ListedPage>{{1, 30, false}}));
    }

    // A full disk: the failure is told once and the rest is dropped without blocking.
    void recorderReportsAFullDiskOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal reader;
        QVERIFY(reader.open(path));
        const qint64 id = *reader.createRun(MakeInfo());
        std::atomic<int> failures{0};
        QString reason;
        Disk disk;
        {
            RunRecorder recorder(path, id, [&](const QString& why) {
                reason = why;
                ++failures;
            });
            recorder.rowAdded(MakeRow(1, 0, 1));
            QVERIFY(recorder.flush());
            // What the files hold now is all they may ever hold.
            disk.fill();
            for (int i = 1; i < 200; ++i)
                recorder.rowAdded(MakeRow(1 + i / 30, i % 30, i + 1));
            QVERIFY(!recorder.finish(RunStatus::Completed));
            QVERIFY(recorder.failed());
            recorder.rowAdded(MakeRow(9, 0, 300));
        }
        QCOMPARE(failures.load(), 1);
        QVERIFY2(reason.endsWith(u":磁盘已满"_s), qPrintable(reason));
        QCOMPARE(reader.rows(id).size(), 1);
        QCOMPARE(reader.run(id)->status, RunStatus::Interrupted);
    }

    // Two processes' worth of writers on one file at once: neither fails.
    void twoWritersAtOnce()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal setup;
        QVERIFY(setup.open(path));
        const qint64 a = *setup.createRun(MakeInfo(u"a"_s));
        const qint64 b = *setup.createRun(MakeInfo(u"b"_s));
        std::atomic<int> failures{0};
        auto write = [&](qint64 id) {
            RunRecorder recorder(path, id, [&](const QString&) { ++failures; });
            for (int i = 0; i < 300; ++i) {
                recorder.rowAdded(MakeRow(1 + i / 30, i % 30, i + 1));
                if (i % 30 == 29)
                    recorder.commitSoon();
            }
            recorder.finish(RunStatus::Completed);
        };
        std::thread first(write, a);
        std::thread second(write, b);
        first.join();
        second.join();
        QCOMPARE(failures.load(), 0);
        QCOMPARE(setup.rows(a).size(), 300);
        QCOMPARE(setup.rows(b).size(), 300);
    }
};

QTEST_GUILESS_MAIN(TestJournal)
#include "test_journal.moc"

#include "journal/journal.h"
#include "journal/run_lock.h"
#include "journal/run_recorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

JournalRow MakeRow(int page, int position, int serial, int failures = FailedNothing)
{
    JournalRow row;
    row.page = page;
    row.position = position;
    row.serial = serial;
    row.entry = {u"http://c%1-%2.example/"_s.arg(page).arg(position), u"<b>名</b>"_s, u"浙江"_s, u"手机"_s};
    row.failures = failures;
    row.record[ColSerial] = QString::number(serial);
    row.record[ColName] = u"公司%1 & \"引号\""_s.arg(serial);
    row.record[ColIntroduction] = QString(3000, u'介');
    return row;
}

RunInfo MakeInfo(const QString& keyword = u"手机"_s)
{
    return {keyword, u" 所有地区"_s, true, 75, 3};
}

} // namespace

class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void roundTripsRunsRowsAndPages()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"j/journal.sqlite3"_s);
        Journal journal;
        QVERIFY2(journal.open(path), qPrintable(journal.error()));
        const auto id = journal.createRun(MakeInfo());
        QVERIFY(id);
        QVERIFY(journal.putPage(*id, {1, 30, false}));
        QVERIFY(journal.putPage(*id, {2, 1, true}));
        QVERIFY(journal.putRow(*id, MakeRow(2, 0, 2, FailedResultPage)));
        QVERIFY(journal.putRow(*id, MakeRow(1, 0, 1, FailedContactPage | FailedIntroductionPage)));
        QVERIFY(journal.setFailedPages(*id, 3));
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
        QVERIFY(run->ended.isValid());
        QCOMPARE(other.rows(*id), (QList<JournalRow>{MakeRow(1, 0, 1, 3), MakeRow(2, 0, 2, FailedResultPage)}));
        QCOMPARE(other.pages(*id), (QList<JournalPage>{{1, 30, false}, {2, 1, true}}));
        QVERIFY(!other.run(*id + 1));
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
        for (const JournalRow& row : journal.rows(id)) {
            order.append({row.page, row.position});
            QCOMPARE(row.record[ColSerial], QString::number(row.serial));
        }
        QCOMPARE(order, (QList<QPair<int, int>>{{1, 0}, {2, 0}, {2, 1}, {3, 0}}));
        QCOMPARE(journal.rows(id).last().serial, 4);
    }

    // Not a database: moved aside with its side files, and a fresh journal starts.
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
        for (const QString& name : {path, path + u"-wal"_s}) {
            QFile file(name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        Journal journal;
        QVERIFY2(journal.open(path), qPrintable(journal.error()));
        QVERIFY(journal.brokenCopy().startsWith(path + u".broken-"_s));
        QFile moved(journal.brokenCopy());
        QVERIFY(moved.open(QIODevice::ReadOnly));
        QCOMPARE(moved.readAll(), content);
        QVERIFY(QFile::exists(journal.brokenCopy() + u"-wal"_s));
        QVERIFY(journal.createRun(MakeInfo()));
        QCOMPARE(journal.runs().size(), 1);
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
        QVERIFY2(journal.error().contains(u"newer"_s), qPrintable(journal.error()));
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

    // Rows reach the disk without anyone asking, within the interval.
    void recorderCommitsWithinTheInterval()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"journal.sqlite3"_s);
        Journal reader;
        QVERIFY(reader.open(path));
        const qint64 id = *reader.createRun(MakeInfo());
        RunRecorder recorder(path, id);
        recorder.pageRead({1, 30, false}, 0);
        recorder.rowAdded(MakeRow(1, 0, 1));
        QElapsedTimer timer;
        timer.start();
        while (reader.rows(id).isEmpty() && timer.elapsed() < 5000)
            QTest::qWait(20);
        QCOMPARE(reader.rows(id).size(), 1);
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));

        recorder.rowAdded(MakeRow(1, 1, 2));
        recorder.failedPagesChanged(2);
        QVERIFY(recorder.finish(RunStatus::Cancelled));
        const auto run = reader.run(id);
        QCOMPARE(run->rows, 2);
        QCOMPARE(run->failedPages, 2);
        QCOMPARE(run->status, RunStatus::Cancelled);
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
        {
            RunRecorder recorder(path, id, [&](const QString& why) {
                reason = why;
                ++failures;
            });
            recorder.rowAdded(MakeRow(1, 0, 1));
            QVERIFY(recorder.flush());
            // What the file holds now is all it may ever hold.
            recorder.limitPagesForTest(1);
            for (int i = 1; i < 200; ++i)
                recorder.rowAdded(MakeRow(1 + i / 30, i % 30, i + 1));
            QVERIFY(!recorder.finish(RunStatus::Completed));
            QVERIFY(recorder.failed());
            recorder.rowAdded(MakeRow(9, 0, 300));
        }
        QCOMPARE(failures.load(), 1);
        QVERIFY2(reason.contains(u"full"_s), qPrintable(reason));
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

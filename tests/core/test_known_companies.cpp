// The companies the journal knows: a row written whole makes its company known, the first run
// that collected it kept; placeholders, failed rows and rows without a contact page are not
// known; pruning runs leaves them; forgetting takes all of them, or a run's, or a job's, in a
// new file and in one whose job index still holds every company.

#include "journal/journal.h"
#include "session/job_ledger.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace corvane;
using namespace Qt::StringLiterals;

namespace {

CollectedRow Row(const QString& link, int position, int failures = FailedNothing)
{
    CollectedRow row;
    row.page = 1;
    row.position = position;
    row.entry = {link, u"名"_s, u"浙江"_s, u"阀门"_s};
    row.failures = failures;
    row.record[ColSerial] = QString::number(position + 1);
    return row;
}

ListEntry Entry(const QString& link)
{
    return {link, u"名"_s, u"浙江"_s, u"阀门"_s};
}

// The job index as files made before it was narrowed to jobs' companies have it.
void PutOlderJobIndex(const QString& path)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, "DROP INDEX known_job; CREATE INDEX known_job ON known(job)", nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
}

// The companies the job index holds, and whether it holds only jobs' companies.
QPair<qint64, bool> JobIndex(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_stmt* st = nullptr;
    QPair<qint64, bool> index{-1, false};
    if (sqlite3_prepare_v2(db, "SELECT (SELECT count(*) FROM known INDEXED BY known_job WHERE job <> 0),"
                               " (SELECT sql LIKE '%WHERE job <> 0' FROM sqlite_schema WHERE name = 'known_job')",
                           -1, &st, nullptr)
            == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        index = {sqlite3_column_int64(st, 0), sqlite3_column_int(st, 1) != 0};
    sqlite3_finalize(st);
    sqlite3_close(db);
    return index;
}

qint64 EndedRun(Journal& journal, const QString& keyword, qint64 job = 0, int position = 0)
{
    RunInfo info{keyword, u"所有地区"_s, false, 30, 2};
    info.job = job;
    info.jobPosition = position;
    const qint64 id = *journal.createRun(info);
    journal.setStatus(id, RunStatus::Completed);
    return id;
}

} // namespace

class TestKnownCompanies : public QObject
{
    Q_OBJECT

private slots:
    void wholeRowsOnly_data();
    void wholeRowsOnly();
    void firstRunKeptAndRetriedRowsBecomeKnown();
    void keptWhenRunsArePruned();
    void forgetting_data();
    void forgetting();
    void aBusyFileKeepsTheOlderIndexForNow();
    void aRunPassesOverOnlyWhatOthersCollected();
};

void TestKnownCompanies::wholeRowsOnly_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<int>("failures");
    QTest::addColumn<bool>("known");
    QTest::newRow("a member site") << u"http://shop1.example.com/"_s << int(FailedNothing) << true;
    QTest::newRow("a detail page") << u"http://detail.example.com/company/detail/7.html"_s << int(FailedNothing)
                                   << true;
    QTest::newRow("a placeholder") << u"0"_s << int(FailedNothing) << false;
    QTest::newRow("no contact page") << QString() << int(FailedNothing) << false;
    QTest::newRow("contact page failed") << u"http://shop2.example.com/"_s << int(FailedContactPage) << false;
    QTest::newRow("introduction failed") << u"http://shop3.example.com/"_s << int(FailedIntroductionPage) << false;
    QTest::newRow("its list failed") << u"http://shop4.example.com/"_s << int(FailedResultList) << false;
}

void TestKnownCompanies::wholeRowsOnly()
{
    QFETCH(QString, link);
    QFETCH(int, failures);
    QFETCH(bool, known);
    QTemporaryDir dir;
    Journal journal([] { return QDateTime::fromMSecsSinceEpoch(1700000000000); });
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 run = EndedRun(journal, u"阀门"_s);
    QVERIFY(journal.putRow(run, Row(link, 0, failures)));
    QCOMPARE(*journal.knownCount(), known ? 1 : 0);
    // Another run does not pass over what is not known, and a placeholder never.
    const qint64 other = EndedRun(journal, u"球阀"_s);
    QCOMPARE(KnownCompanies(journal, other, 0).holds(Entry(link)), known);
    QVERIFY(!KnownCompanies(journal, run, 0).holds(Entry(link))); // its own company
    if (!known)
        return;
    // As a job compares them: the host's case and a default port make no other company.
    QString same = link;
    same.replace(u".example.com/"_s, u".EXAMPLE.com:80/"_s);
    QVERIFY(same != link);
    QVERIFY(KnownCompanies(journal, other, 0).holds(Entry(same)));
}

// The first run that collected a company stays its run; a row a retry makes whole makes its
// company known, as a run of that time.
void TestKnownCompanies::firstRunKeptAndRetriedRowsBecomeKnown()
{
    QTemporaryDir dir;
    qint64 now = 1700000000000;
    Journal journal([&] { return QDateTime::fromMSecsSinceEpoch(now); });
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const QString a = u"http://a.example.com/"_s;
    const QString b = u"http://b.example.com/"_s;
    const qint64 first = EndedRun(journal, u"阀门"_s);
    QVERIFY(journal.putRow(first, Row(a, 0)));
    QVERIFY(journal.putRow(first, Row(b, 1, FailedContactPage)));
    now += 60000;
    const qint64 job = *journal.createJob({{{u"球阀"_s, u"浙江"_s}}, false, false, true});
    const qint64 second = EndedRun(journal, u"球阀"_s, job, 1);
    QVERIFY(journal.putRow(second, Row(a, 0)));
    QVERIFY(journal.putRow(second, Row(b, 1)));
    QCOMPARE(*journal.knownCount(), 2);
    QVERIFY(KnownCompanies(journal, 0, 0).holds(Entry(a)));
    // a stays the first run's, b is the job's: its run made it whole.
    QVERIFY(KnownCompanies(journal, second, job).holds(Entry(a)));
    QVERIFY(!KnownCompanies(journal, second, job).holds(Entry(b)));
    QVERIFY(!KnownCompanies(journal, 0, job).holds(Entry(b)));
    QVERIFY(KnownCompanies(journal, first, 0).holds(Entry(b)));

    // The first run's failed row collected again whole, as a retry writes it back.
    const qint64 third = EndedRun(journal, u"闸阀"_s);
    const QString c = u"http://c.example.com/"_s;
    QVERIFY(journal.putRow(third, Row(c, 0, FailedContactPage)));
    QVERIFY(!KnownCompanies(journal, 0, 0).holds(Entry(c)));
    QVERIFY(journal.putRow(third, Row(c, 0)));
    QVERIFY(KnownCompanies(journal, 0, 0).holds(Entry(c)));
    QCOMPARE(*journal.knownCount(), 3);
}

// Runs beyond those kept go with their rows; the companies they collected stay known.
void TestKnownCompanies::keptWhenRunsArePruned()
{
    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    journal.setRetention(2, kJournalBytesKept);
    const qint64 old = EndedRun(journal, u"阀门"_s);
    for (int i = 0; i < 30; ++i)
        QVERIFY(journal.putRow(old, Row(u"http://m%1.example.com/"_s.arg(i), i)));
    const qint64 job = *journal.createJob({{{u"球阀"_s, u"浙江"_s}}, false, false, true});
    const qint64 ofJob = EndedRun(journal, u"球阀"_s, job, 1);
    journal.setJobStatus(job, RunStatus::Completed);
    QVERIFY(journal.putRow(ofJob, Row(u"http://j.example.com/"_s, 0)));
    EndedRun(journal, u"n1"_s);
    EndedRun(journal, u"n2"_s);
    EndedRun(journal, u"n3"_s);
    QVERIFY(!journal.run(old) && !journal.run(ofJob) && journal.jobs().isEmpty());
    QCOMPARE(*journal.knownCount(), 31);
    const qint64 now = EndedRun(journal, u"n4"_s);
    for (int i = 0; i < 30; ++i)
        QVERIFY(KnownCompanies(journal, now, 0).holds(Entry(u"http://m%1.example.com/"_s.arg(i))));
    // A pruned run's and a pruned job's companies can still be forgotten by their numbers.
    QCOMPARE(*journal.forgetKnown({KnownScope::Of::Job, job}), 1);
    QCOMPARE(*journal.forgetKnown({KnownScope::Of::Run, old}), 30);
    QCOMPARE(*journal.knownCount(), 0);
}

void TestKnownCompanies::forgetting_data()
{
    QTest::addColumn<bool>("olderIndex");
    QTest::newRow("new file") << false;
    QTest::newRow("file with the older job index") << true;
}

void TestKnownCompanies::forgetting()
{
    QFETCH(bool, olderIndex);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.sqlite3"_s);
    Journal journal;
    QVERIFY(journal.open(path));
    const qint64 a = EndedRun(journal, u"a"_s);
    const qint64 job = *journal.createJob({{{u"b"_s, u"r"_s}, {u"c"_s, u"r"_s}}, false, false, true});
    const qint64 b = EndedRun(journal, u"b"_s, job, 1);
    const qint64 c = EndedRun(journal, u"c"_s, job, 2);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(journal.putRow(a, Row(u"http://a%1.example.com/"_s.arg(i), i)));
        QVERIFY(journal.putRow(b, Row(u"http://b%1.example.com/"_s.arg(i), i)));
        QVERIFY(journal.putRow(c, Row(u"http://c%1.example.com/"_s.arg(i), i)));
    }
    if (olderIndex) {
        PutOlderJobIndex(path);
        QCOMPARE(JobIndex(path), qMakePair(qint64(6), false));
        QVERIFY(journal.open(path));
    }
    // Only the job's companies are in its index: the run outside any job adds none.
    QCOMPARE(JobIndex(path), qMakePair(qint64(6), true));
    QCOMPARE(*journal.forgetKnown({KnownScope::Of::Run, 999}), 0);
    QCOMPARE(*journal.forgetKnown({KnownScope::Of::Run, b}), 3);
    QCOMPARE(*journal.knownCount(), 6);
    QCOMPARE(*journal.forgetKnown({KnownScope::Of::Job, job}), 3);
    QCOMPARE(*journal.knownCount(), 3);
    QCOMPARE(*journal.forgetKnown({}), 3);
    QCOMPARE(*journal.knownCount(), 0);
    // The rows stay; a company written again is known again.
    QCOMPARE(journal.rows(a).size(), 3);
    QVERIFY(journal.putRow(a, journal.rows(a).first()));
    QCOMPARE(*journal.knownCount(), 1);
}

// Another program writing: the open goes on at once with the index the file has, and a later
// open narrows it.
void TestKnownCompanies::aBusyFileKeepsTheOlderIndexForNow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.sqlite3"_s);
    {
        Journal journal;
        QVERIFY(journal.open(path));
        const qint64 job = *journal.createJob({{{u"b"_s, u"r"_s}}, false, false, true});
        QVERIFY(journal.putRow(EndedRun(journal, u"b"_s, job, 1), Row(u"http://b.example.com/"_s, 0)));
    }
    PutOlderJobIndex(path);
    sqlite3* writer = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &writer), SQLITE_OK);
    QCOMPARE(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer timer;
    timer.start();
    Journal journal;
    QVERIFY(journal.open(path));
    QVERIFY2(timer.elapsed() < kJournalBusyTimeoutMs / 2, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(journal.knownCount(), std::optional<qint64>(1));
    QCOMPARE(JobIndex(path), qMakePair(qint64(1), false));
    QCOMPARE(sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(writer);
    QVERIFY(journal.open(path));
    QCOMPARE(JobIndex(path), qMakePair(qint64(1), true));
}

// A company another run collected is passed over; one this run or its job collected is the
// run's own business (a resume must pass over what the run before the interruption did).
void TestKnownCompanies::aRunPassesOverOnlyWhatOthersCollected()
{
    QTemporaryDir dir;
    Journal journal;
    QVERIFY(journal.open(dir.filePath(u"journal.sqlite3"_s)));
    const qint64 job = *journal.createJob({{{u"b"_s, u"r"_s}, {u"c"_s, u"r"_s}}, false, false, true});
    const qint64 b = EndedRun(journal, u"b"_s, job, 1);
    const qint64 c = EndedRun(journal, u"c"_s, job, 2);
    QVERIFY(journal.putRow(b, Row(u"http://b.example.com/"_s, 0)));
    QVERIFY(journal.putRow(c, Row(u"http://c.example.com/"_s, 0)));
    QVERIFY(!KnownCompanies(journal, c, job).holds(Entry(u"http://b.example.com/"_s)));
    QVERIFY(KnownCompanies(journal, c, 0).holds(Entry(u"http://b.example.com/"_s)));
    QVERIFY(!KnownCompanies(journal, c, 0).holds(Entry(u"http://c.example.com/"_s)));
    QVERIFY(KnownCompanies(journal, 0, job + 1).holds(Entry(u"http://c.example.com/"_s)));
}

QTEST_GUILESS_MAIN(TestKnownCompanies)
#include "test_known_companies.moc"

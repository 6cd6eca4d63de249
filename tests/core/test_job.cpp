// A job in the session layer: its pages are read with the rules it was handed, whatever another
// job in the same process reads with, and the journal keeps which rules each run read with; a
// run of its own opens its journal while its probe waits for the portal.

#include "company_generator.h"
#include "portal_pages.h"

#include "journal/journal.h"
#include "portal/page_rules.h"
#include "portal/page_source.h"
#include "portal/search_urls.h"
#include "portal/text_ops.h"
#include "session/job.h"
#include "workflow/run_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <mutex>
#include <thread>

#include <sqlite3.h>

using namespace corvane;
using namespace corvane::portal;
using namespace Qt::StringLiterals;

namespace {

const QString kAll = QString::fromUtf16(kAllRegions);

// The local portal's pages without HTTP, compacted as the transfer leaves them.
class PortalInProcess : public PageSource
{
public:
    explicit PortalInProcess(ContactLayout layout)
        : m_layout(layout)
    {
    }
    PageResult FetchPage(const QString& url, const FetchProgressFn& = {}) override
    {
        if (onFetch)
            onFetch(url);
        const qsizetype host = url.indexOf(u"://") + 3;
        const qsizetype slash = url.indexOf(u'/', host);
        const PortalPage page = PageFor(url.mid(host, slash - host).toLatin1(), url.mid(slash).toLatin1(), m_layout);
        return {StrReplace(page.html), page.status != 200};
    }

    std::function<void(const QString&)> onFetch;

private:
    ContactLayout m_layout;
};

class Rows : public JobObserver
{
public:
    void runStatus(StatusLineKind, const QString&) override {}
    void runProgressRange(int) override {}
    void runProgressValue(int) override {}
    void runRowAdded(const CollectedRow& row) override { records.append(row.record); }

    QList<CompanyRecord> records;
};

// Told from whichever thread opens the journal.
class Events : public JournalEvents
{
public:
    void journalUnusable(const QString& reason) override
    {
        std::lock_guard lock(m_mutex);
        m_unusable.append(reason);
    }
    void journalMovedAside(const QString&) override {}
    QStringList unusable()
    {
        std::lock_guard lock(m_mutex);
        return m_unusable;
    }

private:
    std::mutex m_mutex;
    QStringList m_unusable;
};

std::shared_ptr<const PageRules> FixtureRules(const QString& path)
{
    QFile file(qEnvironmentVariable("CORVANE_FIXTURES") + u"/rules/changed-layout.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no changed-layout rules fixture");
    return ReadPageRules(file.readAll(), path).rules;
}

struct Outcome
{
    JobEnd end;
    QList<CompanyRecord> rows;
    QStringList unusable;
};

// A run of its own of keyword in all regions, its pages read with rules.
Outcome CollectAlone(const QString& journalPath, const QString& keyword, const PageRules& rules, PortalInProcess& pages)
{
    Events events;
    JournaledRuns runs(journalPath, events);
    RunState state;
    state.keepRunning = true;
    Rows rows;
    Job job(runs, pages, rules, state, rows, [](const RunResult& run) {
        return run.ending == RunEnding::Completed ? RunStatus::Completed : RunStatus::Interrupted;
    });
    Outcome outcome;
    outcome.end = job.collect({{{keyword, kAll}}, false, false}, true);
    outcome.rows = rows.records;
    outcome.unusable = events.unusable();
    return outcome;
}

} // namespace

class TestJob : public QObject
{
    Q_OBJECT

private slots:
    void rulesAreTheJobsOwn();
    void journalOpensWhileTheProbeWaits();
};

// Two jobs at once in one process on pages of the changed layout: the one handed rules that know
// it reads every company, the one with the built-in rules stops at the changed contact pages.
// Each run records the rules it read with.
void TestJob::rulesAreTheJobsOwn()
{
    QTemporaryDir dir;
    const QString journal = dir.filePath(u"journal.sqlite3"_s);
    const QString rulesPath = dir.filePath(u"rules.json"_s);
    const std::shared_ptr<const PageRules> fixture = FixtureRules(rulesPath);
    QVERIFY(fixture);
    const std::shared_ptr<const PageRules> builtIn = BuiltInPageRules();

    PortalInProcess changedForFixture(ContactLayout::Changed);
    PortalInProcess changedForBuiltIn(ContactLayout::Changed);
    Outcome knowing;
    Outcome blind;
    std::thread first([&] { knowing = CollectAlone(journal, u"acme45"_s, *fixture, changedForFixture); });
    std::thread second([&] { blind = CollectAlone(journal, u"acme35"_s, *builtIn, changedForBuiltIn); });
    first.join();
    second.join();

    QCOMPARE(knowing.unusable, QStringList());
    QCOMPARE(blind.unusable, QStringList());
    QCOMPARE(knowing.end.endings, QList<SearchEnding>{SearchEnding::Collected});
    QCOMPARE(knowing.rows, ExpectedRows(u"acme45"_s, kAll, false));
    QCOMPARE(blind.end.endings, QList<SearchEnding>{SearchEnding::LayoutChanged});
    QVERIFY(blind.rows.isEmpty());

    Journal kept;
    QVERIFY(kept.open(journal));
    const std::optional<RunSummary> knowingRun = kept.run(*knowing.end.runId);
    const std::optional<RunSummary> blindRun = kept.run(*blind.end.runId);
    QVERIFY(knowingRun && blindRun);
    QCOMPARE(knowingRun->info.keyword, u"acme45"_s);
    QCOMPARE(knowingRun->info.rulesPath, rulesPath);
    QCOMPARE(knowingRun->info.rulesHash, fixture->hash);
    QCOMPARE(blindRun->info.rulesPath, QString());
    QCOMPARE(blindRun->info.rulesHash, builtIn->hash);
    QVERIFY(fixture->hash != builtIn->hash);
}

// Another program holds the journal when the run starts. Its probe goes out at once, and once
// the journal is let go during the probe, the run is kept: the journal was opened beside the
// probe, not before it (that open would have waited the whole busy timeout and given up).
void TestJob::journalOpensWhileTheProbeWaits()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"journal.sqlite3"_s);
    {
        Journal journal;
        QVERIFY(journal.open(path));
    }
    sqlite3* holder = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &holder), SQLITE_OK);
    QCOMPARE(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE runs SET status = status",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    PortalInProcess pages(ContactLayout::Usual);
    int requests = 0;
    pages.onFetch = [&](const QString&) {
        if (++requests == 1) {
            sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
            sqlite3_close(holder);
            holder = nullptr;
        }
    };
    const Outcome outcome = CollectAlone(path, u"acme3"_s, *BuiltInPageRules(), pages);
    if (holder)
        sqlite3_close(holder);

    QCOMPARE(outcome.unusable, QStringList());
    QCOMPARE(outcome.rows, ExpectedRows(u"acme3"_s, kAll, false));
    QVERIFY(outcome.end.runId);
    Journal journal;
    QVERIFY(journal.open(path));
    QCOMPARE(journal.run(*outcome.end.runId)->status, RunStatus::Completed);
    QCOMPARE(journal.rows(*outcome.end.runId).size(), 3);
}

QTEST_GUILESS_MAIN(TestJob)
#include "test_job.moc"

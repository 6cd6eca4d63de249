// corvane-collect as a user runs it: the real program against the local portal over loopback.

#include "child_process.h"
#include "cli/cli_texts.h"
#include "export/columns.h"
#include "export/csv.h"
#include "export_readback.h"
#include "portal.h"
#include "company_generator.h"
#include "portal/page_rules.h"
#include "portal/search_urls.h"
#include "workflow/collection_run.h"
#include "workflow/run_state.h"
#include "workflow/texts.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using corvane::portal::Portal;
using corvane::portal::PortalOptions;

namespace {

// Region text for a run without --region; ExpectedRows and SearchFromBoxes take it when a row's
// region is null.
const QString kAll = QString::fromUtf16(kAllRegions);

// If CORVANE_BIN_DIR is unset, the path becomes "/src/corvane-collect", and initTestCase fails on
// it.
QString collectProgram()
{
    return qEnvironmentVariable("CORVANE_BIN_DIR") + QStringLiteral("/src/corvane-collect");
}

// An exitCode of -1 marks a process that did not end normally within finish's wait; out and err
// then stay empty.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // Empty lines are skipped, so a trailing newline does not add an element to the lines
    // compared.
    QStringList errLines() const { return QString::fromUtf8(err).split(u'\n', Qt::SkipEmptyParts); }
};

// The environment is copied from this process and only http_proxy is replaced, so every request
// the program makes goes through the proxy URL given.
void startCollect(QProcess& process, const QString& proxy, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("http_proxy"), proxy);
    process.setProcessEnvironment(env);
    process.start(collectProgram(), arguments);
}

// Waits up to 120000 ms; on a timeout or a crash the -1 default is returned, so any check on the
// exit code fails instead of hanging.
Outcome finish(QProcess& process)
{
    Outcome outcome;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    // Reading both channels after the wait returns whatever the process left unread; a caller that
    // already read part of standard error must prepend it itself.
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

Outcome runCollect(const QString& proxy, const QStringList& arguments)
{
    QProcess process;
    startCollect(process, proxy, arguments);
    return finish(process);
}

// Builds the bytes expected on standard output: the header row, then one row per record, all in
// CsvStyle::Raw; an empty list gives the header alone, as noCompanies expects.
QByteArray rawCsv(const QList<CompanyRecord>& rows)
{
    QByteArray csv = CsvRow(GridHeaders(), CsvStyle::Raw);
    for (const CompanyRecord& row : rows)
        csv += CsvRow(row.columns, CsvStyle::Raw);
    return csv;
}

// The record's columns as a list, for comparison with rows parsed back from a CSV or XLSX file.
QStringList cells(const CompanyRecord& record)
{
    return QStringList(record.columns.begin(), record.columns.end());
}

QStringList arguments(const QString& keyword, const QString& region, bool introductions)
{
    QStringList list{QStringLiteral("--keyword"), keyword};
    // Only a null region leaves out --region; an empty but non-null string would still pass the
    // option with an empty value.
    if (!region.isNull())
        list << QStringLiteral("--region") << region;
    if (introductions)
        list << QStringLiteral("--introductions");
    return list;
}

// Composes the expected first line on standard error from the found count and the minutes
// EstimateMinutes gives for that count and the introductions switch.
QString probeLine(int count, bool introductions)
{
    return texts::kFoundBefore + QString::number(count) + texts::kFoundMiddle
           + QString::number(EstimateMinutes(count, introductions)) + texts::kFoundAfter;
}

// A port on 127.0.0.1 where nothing listens any more.
quint16 closedPort()
{
    Portal gone;
    return gone.port();
}

} // namespace

// Each slot runs the built corvane-collect as a child process against a local Portal whose proxy
// URL goes in http_proxy.
class TestCollectCli : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsOnStdout_data();
    void rowsOnStdout();
    void rowsToFile_data();
    void rowsToFile();
    void noCompanies();
    void probeFails_data();
    void probeFails();
    void badArguments_data();
    void badArguments();
    void help();
    void stdoutCannotBeWritten_data();
    void stdoutCannotBeWritten();
    void busyPortalWithFourConnections();
    void portalWaitIsTold_data();
    void portalWaitIsTold();
    void pagesFailing();
    void interrupted_data();
    void interrupted();
    void resumeHintRunsAsPrinted();
    void redrawOnTerminal();
};

void TestCollectCli::initTestCase()
{
    // Stops the whole test case early, printing the path, when the program is not found or cannot
    // be run.
    QVERIFY2(QFileInfo(collectProgram()).isExecutable(), qPrintable(collectProgram()));
}

void TestCollectCli::rowsOnStdout_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region"); // null: no --region
    QTest::addColumn<bool>("introductions");
    // The "acme34" row spans two result pages; the last row pads keyword and region with blanks to
    // show both are trimmed before use.
    QTest::newRow("all regions") << "acme3" << QString() << false;
    QTest::newRow("with introductions") << "acme3" << QString() << true;
    QTest::newRow("a region, two pages") << "acme34" << QStringLiteral("浙江") << false;
    QTest::newRow("region with blanks, keyword trimmed") << " 手机 " << QStringLiteral(" 浙江") << true;
}

void TestCollectCli::rowsOnStdout()
{
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(bool, introductions);
    Portal portal;
    QVERIFY(portal.isListening());

    const Outcome run = runCollect(portal.proxyUrl(), arguments(keyword, region, introductions));
    // The expected rows use the row's region, or all regions when none is given.
    const QList<CompanyRecord> expected =
        portal::ExpectedRows(keyword, region.isNull() ? kAll : region, introductions);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(run.exitCode, 0);
    // Standard output carries raw CSV: the rows are compared byte for byte with rawCsv's output.
    QCOMPARE(run.out, rawCsv(expected)); // no byte-order mark, no guard, CRLF rows

    // The count depends only on the keyword as SearchFromBoxes normalizes it, so the padded " 手机 "
    // row expects the same count as its trimmed word, whatever the region.
    const int count = portal::CompanyCount(portal::SearchFromBoxes(keyword, kAll).keyword);
    // Not a terminal: no per-company lines.
    QCOMPARE(run.errLines(), QStringList({probeLine(count, introductions), RunStartLine(count, introductions),
                                          RunCompletionLine(int(expected.size()), 0)}));
}

void TestCollectCli::rowsToFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "名录.csv";
    QTest::newRow("xlsx") << "名录.xlsx";
}

void TestCollectCli::rowsToFile()
{
    QFETCH(QString, name);
    Portal portal;
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // An existing file at the output path must be replaced by the run's rows, not appended to or
    // kept beside them.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("replaced at the end");
    old.close();

    const Outcome run =
        runCollect(portal.proxyUrl(), arguments("acme5", QString(), true) << QStringLiteral("--output") << path);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.isEmpty());
    // Only the named file remains in the folder, so no temporary or side file is left after the
    // run.
    QCOMPARE(filesIn(dir.path()), QStringList{name});

    const QList<CompanyRecord> expected = portal::ExpectedRows("acme5", kAll, true);
    QList<QStringList> rows;
    if (name.endsWith(u".csv")) {
        const QByteArray bytes = readAll(path);
        // A CSV file starts with the three-byte UTF-8 byte-order mark, which mid(3) skips before
        // strict parsing.
        QVERIFY(bytes.startsWith(kUtf8Bom));
        bool strict = false;
        rows = parseCsv(bytes.mid(3), &strict);
        QVERIFY(strict);
        QCOMPARE(rows.size(), expected.size() + 1);
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(rows[i + 1], guarded(cells(expected[i])));
    } else {
        const Sheet sheet = readXlsx(path);
        QVERIFY2(sheet.problems.isEmpty(), qPrintable(sheet.problems.join(", ")));
        // Inline strings in the sheet XML show the workbook was written without a shared string
        // table.
        QVERIFY(sheet.xml.contains("t=\"inlineStr\"")); // written row by row
        rows = sheet.rows;
        QCOMPARE(rows.size(), expected.size() + 1);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QStringList row = rows[i + 1];
            // Rows read back are padded with empty cells to ColumnCount before comparison with the
            // record.
            while (row.size() < ColumnCount)
                row << QString(); // trailing empty cells are not stored
            QCOMPARE(row, cells(expected[i]));
        }
    }
    QCOMPARE(rows[0], GridHeaders());
}

void TestCollectCli::noCompanies()
{
    Portal portal;
    const Outcome run = runCollect(portal.proxyUrl(), arguments("acme0", QString(), false));
    QCOMPARE(run.exitCode, 0);
    // With no company found, standard output still carries the header row, and standard error has
    // the single "none found" line.
    QCOMPARE(run.out, rawCsv({}));
    QCOMPARE(run.errLines(), QStringList{texts::kNoneFound});
}

// A failed probe says why in Chinese; libcurl's own words only with --verbose.
void TestCollectCli::probeFails_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("detail"); // the line --verbose adds
    // "closed" aims http_proxy at a port where nothing listens, so the local portal gets no
    // request at all.
    QTest::newRow("proxy not listening") << "closed" << false << texts::kReasonRefused << QString();
    QTest::newRow("proxy not listening, verbose") << "closed" << true << texts::kReasonRefused
                                                  << "Couldn't connect to server";
    QTest::newRow("answered 404") << "404" << false << texts::kReasonHttpStatus.arg(404) << QString();
    QTest::newRow("answered 404, verbose") << "404" << true << texts::kReasonHttpStatus.arg(404) << "HTTP 404";
    QTest::newRow("endless page") << "endless" << false << texts::kReasonTooLarge.arg(16) << QString();
}

void TestCollectCli::probeFails()
{
    QFETCH(QString, fault);
    QFETCH(bool, verbose);
    QFETCH(QString, reason);
    QFETCH(QString, detail);
    // The probe URL is what the 404 and endless faults match, so only the probe misbehaves.
    const QString probeUrl = BuildProbeUrl("acme3", kAll);
    PortalOptions options;
    if (fault == u"404")
        options.statusMatch = {{404, probeUrl}};
    else if (fault == u"endless")
        options.endlessMatch = {probeUrl};
    Portal portal(options);
    const QString proxy = fault == u"closed" ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) : portal.proxyUrl();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("名录.csv"));
    QStringList args = arguments("acme3", QString(), false) << QStringLiteral("--output") << path;
    if (verbose)
        args << QStringLiteral("--verbose");

    const Outcome run = runCollect(proxy, args);
    // A failed probe exits with 1; its lines are the failure, the reason, and with --verbose one
    // more detail line.
    QCOMPARE(run.exitCode, 1);
    QStringList expected{texts::kProbeFailed, texts::kCliReason.arg(reason)};
    if (!detail.isEmpty())
        expected << detail;
    QCOMPARE(run.errLines(), expected);
    QVERIFY(filesIn(dir.path()).isEmpty()); // no file for a run that never started
}

void TestCollectCli::badArguments_data()
{
    // Every row runs with a scratch folder that holds one empty file "f", so an output below
    // "{dir}/f/" names a file where a folder is needed.
    QTest::addColumn<QStringList>("arguments"); // {dir} stands for a scratch folder
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{"--keyword", "acme3", "--pages", "2"}
                                    << texts::kCliUnknownOption.arg("--pages");
    QTest::newRow("missing value") << QStringList{"--region", "浙江", "--keyword"}
                                   << texts::kCliMissingValue.arg("--keyword");
    QTest::newRow("missing output value") << QStringList{"--keyword", "acme3", "--output"}
                                          << texts::kCliMissingValue.arg("--output");
    QTest::newRow("empty keyword") << QStringList{"--keyword", ""} << texts::kEmptyKeyword;
    QTest::newRow("empty keyword after =") << QStringList{"--keyword="} << texts::kEmptyKeyword;
    QTest::newRow("no keyword") << QStringList{"--region", "浙江"} << texts::kEmptyKeyword;
    QTest::newRow("value for a switch") << QStringList{"--keyword", "acme3", "--introductions=yes"}
                                        << texts::kCliUnexpectedValue.arg("--introductions");
    QTest::newRow("repeated option") << QStringList{"--keyword", "a", "--output", "{dir}/a.csv", "--output", "{dir}/b.csv"}
                                     << texts::kCliRepeatedOption.arg("--output");
    QTest::newRow("stray argument") << QStringList{"--keyword", "acme3", "acme4"}
                                    << texts::kCliUnexpectedArgument.arg("acme4");
    QTest::newRow("output ending") << QStringList{"--keyword", "acme3", "--output", "{dir}/名录.xls"}
                                   << texts::kCliBadEnding.arg("{dir}/名录.xls");
    // For the folder rows only the path is required to appear in the error line, whatever words
    // surround it.
    QTest::newRow("output folder missing") << QStringList{"--keyword", "acme3", "--output", "{dir}/无/名录.csv"}
                                           << "{dir}/无/名录.csv";
    QTest::newRow("output folder is a file") << QStringList{"--keyword", "acme3", "--output", "{dir}/f/名录.xlsx"}
                                             << "{dir}/f/名录.xlsx";
    // Each count, including an empty one, must be refused with the same message built from that
    // count.
    for (const char* count : {"0", "9", "abc", "-2", "+3", ""}) {
        QTest::addRow("--parallel %s", count) << QStringList{"--keyword", "acme3", "--parallel", count}
                                              << texts::kCliBadParallel.arg(count).arg(8);
    }
    // Options that only matter for collecting are refused with reading commands such as
    // --list-runs and --export-run.
    QTest::newRow("--parallel with --list-runs") << QStringList{"--list-runs", "--parallel", "2"}
                                                 << texts::kCliNotWithReadingCommand.arg("--parallel");
    QTest::newRow("--verbose with --export-run") << QStringList{"--export-run", "1", "--verbose"}
                                                 << texts::kCliNotWithReadingCommand.arg("--verbose");
    QTest::newRow("--tsv without --list-runs") << QStringList{"--keyword", "acme3", "--tsv"}
                                               << texts::kCliTsvOnlyWithList;
    QTest::newRow("--tsv with --export-run") << QStringList{"--export-run", "1", "--tsv"} << texts::kCliTsvOnlyWithList;
}

void TestCollectCli::badArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("f")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The placeholder is replaced in both the arguments and the expected message, so both name the
    // same real folder.
    arguments.replaceInStrings(QStringLiteral("{dir}"), dir.path());
    message.replace(QStringLiteral("{dir}"), dir.path());
    Portal portal;

    const Outcome run = runCollect(portal.proxyUrl(), arguments);
    // Bad arguments exit with 2 and write nothing to standard output.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.out.isEmpty());
    // The error and where the usage is: nothing that pushes the error off the screen.
    const QString err = QString::fromUtf8(run.err);
    // Exactly two lines: the first holds the message, the second points to the help.
    QCOMPARE(run.errLines().size(), 2);
    QVERIFY2(run.errLines()[0].contains(message), qPrintable(err));
    QCOMPARE(run.errLines()[1], texts::kCliSeeHelp);
    // An empty portal log shows the arguments were rejected before any network request.
    QVERIFY(portal.log().isEmpty()); // found before any request
    // Only "f" remains in the folder, so no output file was created, not even for the
    // repeated-output row.
    QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("f")});
}

// A portal that turns away every request beyond two in flight: with four connections the run
// still gets every page, exit 0, and says each change of the number with --verbose.
void TestCollectCli::busyPortalWithFourConnections()
{
    PortalOptions options;
    // Two requests in flight at most, each held 20 ms, so a run with four connections regularly
    // meets refusals.
    options.maxInFlight = 2;
    options.delayMs = 20;
    Portal portal(options);
    const Outcome run = runCollect(portal.proxyUrl(), arguments("acme60", QString(), true)
                                                         << "--parallel" << "4" << "--verbose" << "--no-journal");
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, rawCsv(portal::ExpectedRows("acme60", kAll, true)));
    int turnedAway = 0;
    for (const portal::PortalLogEntry& entry : portal.log())
        turnedAway += entry.status == 429 ? 1 : 0;
    const int requests = int(portal.log().size());
    // At most a quarter of all requests may be refused: for example 10 refusals need at least 40
    // requests in the log.
    QVERIFY2(turnedAway * 4 <= requests, qPrintable(QStringLiteral("%1 of %2").arg(turnedAway).arg(requests)));
    const QStringList changes = run.errLines().filter(QStringLiteral("同时连接数"));
    // The first change line must begin like the change message built with 2 and 3, compared only
    // up to the first ':', and every change line must carry text after that ':'.
    QVERIFY2(!changes.isEmpty() && changes.constFirst().startsWith(texts::kCliConnectionsChanged.arg(2).arg(3).section(u':', 0, 0)),
             qPrintable(changes.join(u'\n')));
    for (int i = 0; i < changes.size(); ++i)
        QVERIFY2(!changes[i].section(u':', 1).isEmpty(), qPrintable(changes[i]));
    // Waits of a second are not worth a line.
    QVERIFY(run.errLines().filter(texts::kCliPortalWait.section(u',', 0, 0)).isEmpty());
}

void TestCollectCli::portalWaitIsTold_data()
{
    QTest::addColumn<QString>("connections");
    QTest::newRow("one connection") << QStringLiteral("1");
    QTest::newRow("two connections") << QStringLiteral("2");
}

// A company page refused with Retry-After: 30 holds the run for 30 s: standard error says so on
// one line as the wait begins, without --verbose; a signal still ends the wait at once.
void TestCollectCli::portalWaitIsTold()
{
    QFETCH(QString, connections);
    // listed[3] is the fourth company on result page 1; only its contact page is refused, each
    // time with Retry-After 30.
    const QList<portal::Company> listed = portal::CompaniesOnPage(portal::SearchFromBoxes("acme10", kAll), 1);
    PortalOptions options;
    options.failMatch = {listed[3].contactUrl};
    options.failRetryAfter = 30;
    Portal portal(options);
    QProcess process;
    startCollect(process, portal.proxyUrl(), arguments("acme10", QString(), false) << "--parallel" << connections
                                                                                   << "--no-journal");
    QVERIFY(process.waitForStarted());
    const QString told = texts::kCliPortalWait.arg(30);
    QByteArray err;
    // Standard error is read as it arrives, for up to 60 s, until the wait line appears; what was
    // read is kept in err.
    QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError()).contains(told.toUtf8()), 60000);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(SignalChild(process, SIGINT));
    Outcome run = finish(process);
    QCOMPARE(run.exitCode, 130);
    // Exit 130 within 20 s shows SIGINT cut the 30 s wait short instead of waiting it out.
    QVERIFY(timer.elapsed() < 20000); // long before the wait would end
    // finish returns only the standard error not yet read, so the part read while waiting goes in
    // front before the lines are checked.
    run.err.prepend(err);
    // The wait is told on exactly one line, the one already seen.
    QCOMPARE(run.errLines().filter(texts::kCliPortalWait.section(u',', 0, 0)), QStringList{told});
}

void TestCollectCli::help()
{
    // The user's rules file is named where it is, in the settings folder.
    QTemporaryDir config;
    // Both spellings of the help option must print the same usage text and exit with 0.
    for (const QString& option : {QStringLiteral("--help"), QStringLiteral("-h")}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // XDG_CONFIG_HOME points at an empty temporary folder, so the rules file named must lie
        // below it.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        process.setProcessEnvironment(env);
        process.start(collectProgram(), {option});
        const Outcome run = finish(process);
        QCOMPARE(run.exitCode, 0);
        const QString out = QString::fromUtf8(run.out);
        const QStringList lines = out.split(u'\n');
        // The rules file is on the line after this heading; at > 0 also requires the heading not
        // to be the first line.
        const qsizetype at = lines.indexOf(QStringLiteral("页面规则文件:"));
        QVERIFY(at > 0);
        const QString rulesFile = lines.at(at + 1).trimmed();
        QVERIFY2(rulesFile.startsWith(config.path() + u'/') && rulesFile.endsWith(u"/rules.json"), qPrintable(rulesFile));
        // The whole output must equal CliUsage for that file, and it mentions http_proxy.
        QCOMPARE(out, texts::CliUsage(rulesFile));
        QVERIFY(run.out.contains("http_proxy="));
    }
}

// Exit 1 always says why on standard error, also when what cannot be written is the listing.
void TestCollectCli::stdoutCannotBeWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("rows") << QStringList{QStringLiteral("--keyword"), QStringLiteral("acme3")};
    QTest::newRow("the built-in rules") << QStringList{QStringLiteral("--print-rules")};
    QTest::newRow("no journal to list") << QStringList{QStringLiteral("--list-runs")};
    QTest::newRow("a journal to list") << QStringList{QStringLiteral("--list-runs"), QStringLiteral("--tsv")};
}

void TestCollectCli::stdoutCannotBeWritten()
{
    QFETCH(QStringList, arguments);
    Portal portal;
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("http_proxy"), portal.proxyUrl());
    // XDG_DATA_HOME points at a fresh folder, so the shared journal starts out empty for every
    // row.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    // For the --tsv row, a first full run puts one run into the journal, so there is a listing to
    // write.
    if (arguments.contains(QStringLiteral("--tsv"))) {
        QProcess first;
        first.setProcessEnvironment(env);
        first.start(collectProgram(), {QStringLiteral("--keyword"), QStringLiteral("acme3")});
        QCOMPARE(finish(first).exitCode, 0);
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setStandardOutputFile(QStringLiteral("/dev/full")); // every write fails: no room left
    process.start(collectProgram(), arguments);
    const Outcome run = finish(process);
    // Exit 1 with the stdout failure line on standard error, whether the failed write was rows,
    // rules or a listing.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.errLines().contains(texts::kCliStdoutFailed), run.err.constData());
}

void TestCollectCli::pagesFailing()
{
    const QList<portal::Company> listed = portal::CompaniesOnPage(portal::SearchFromBoxes("acme4", kAll), 1);
    // The test relies on page 1 of "acme4" listing exactly four companies.
    QCOMPARE(listed.size(), 4);
    PortalOptions options;
    // The third company's contact page fails on every request.
    options.failAlways = {listed[2].contactUrl};
    Portal portal(options);

    const Outcome run = runCollect(portal.proxyUrl(), arguments("acme4", QString(), false));
    // Exit 3 marks a run that finished with at least one failed page; the third line counts 4 rows
    // and 1 failure.
    QCOMPARE(run.exitCode, 3);
    QCOMPARE(run.errLines().value(2), RunCompletionLine(4, 1));
    // Every company still has its row; only the one whose page failed differs.
    const QList<CompanyRecord> expected = portal::ExpectedRows("acme4", kAll, false);
    bool strict = false;
    const QList<QStringList> rows = parseCsv(run.out, &strict);
    QVERIFY(strict);
    // Header plus four rows: the failing company keeps its row.
    QCOMPARE(rows.size(), 5);
    for (int i : {0, 1, 3})
        QCOMPARE(rows[i + 1], cells(expected[i]));
    // rows[3] is the third company, after the header: its name matches, the rest of the row does
    // not.
    QCOMPARE(rows[3].value(ColName), expected[2][ColName]);
    QVERIFY(rows[3] != cells(expected[2]));
}

// The hint a stop ends with keeps the output, the connections and the rules: pasted as printed,
// it carries the run on into the same file, whose rows are then the whole run's.
void TestCollectCli::resumeHintRunsAsPrinted()
{
    const QString secondPage = BuildResultPageUrl("acme40", kAll, 2);
    PortalOptions options;
    // Result page 2 is held for 600000 ms, so the run stays on it until the signal comes.
    options.stallMs = 600000;
    options.stallMatch = {secondPage};
    Portal stalled(options);
    QTemporaryDir dir;
    // The output and rules names contain a blank, so the hint must quote them.
    const QString output = dir.filePath(QStringLiteral("名录 一.xlsx"));
    const QString journal = dir.filePath(QStringLiteral("runs.sqlite3"));
    const QString rules = dir.filePath(QStringLiteral("my rules.json"));
    {
        QFile file(rules);
        // The rules file holds the built-in rules text, so the resumed run collects as the first
        // one would.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(BuiltInPageRulesText()) > 0);
    }
    QProcess process;
    startCollect(process, stalled.proxyUrl(),
                 {QStringLiteral("--keyword"), QStringLiteral("acme40"), QStringLiteral("--output"), output,
                  QStringLiteral("--journal"), journal, QStringLiteral("--parallel"), QStringLiteral("2"),
                  QStringLiteral("--rules"), rules});
    QVERIFY(process.waitForStarted());
    // The signal is sent only once page 2 has been asked for, so page 1's rows are already
    // collected.
    QTRY_VERIFY_WITH_TIMEOUT(stalled.requestedUrls().contains(secondPage), 60000);
    QVERIFY(SignalChild(process, SIGINT));
    const Outcome run = finish(process);
    QCOMPARE(run.exitCode, 130);
    const QString last = run.errLines().value(run.errLines().size() - 1);
    // The hint repeats --journal, --output, --parallel and --rules, with the names that contain a
    // blank in single quotes.
    const QString command = QStringLiteral("corvane-collect --resume=1 --journal %1 --output '%2' --parallel 2 --rules '%3'")
                                .arg(journal, output, rules);
    QVERIFY2(last.endsWith(QStringLiteral("继续采集:") + command), qPrintable(last));

    // The words as a shell splits them: single quotes hold a name with a blank together.
    QStringList words;
    // Splits the command as a shell would for these words: a quoted part without its quotes,
    // otherwise a run of non-blanks.
    const QRegularExpression word(QStringLiteral("'([^']*)'|(\\S+)"));
    for (const QRegularExpressionMatch& m : word.globalMatch(command))
        words.append(m.hasCaptured(1) ? m.captured(1) : m.captured(2));
    QCOMPARE(words.takeFirst(), QStringLiteral("corvane-collect"));
    // A fresh portal without the stall lets the resumed run fetch every page.
    Portal portal;
    const Outcome resumed = runCollect(portal.proxyUrl(), words);
    QCOMPARE(resumed.exitCode, 0);
    QVERIFY(resumed.out.isEmpty()); // the rows went to the file, not to the terminal
    const QList<QStringList> rows = readXlsx(output).rows;
    const QList<CompanyRecord> expected = portal::ExpectedRows("acme40", kAll, false);
    // The file holds the header plus every expected row, so the resumed rows follow those written
    // before the stop.
    QCOMPARE(rows.size(), 1 + expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        // Only serial, name, mobile and address are compared for each row.
        for (int column : {int(ColSerial), int(ColName), int(ColMobile), int(ColAddress)})
            QCOMPARE(rows.at(i + 1).value(column), expected.at(i)[column]);
    }
}

void TestCollectCli::interrupted_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("output");  // empty: stdout
    // Journal "-" adds --no-journal, an empty one passes no journal option; a named one lives in
    // its own temporary folder.
    QTest::addColumn<QString>("journal"); // empty: the shared one; "-": --no-journal
    QTest::newRow("SIGINT, stdout") << int(SIGINT) << QString() << QString();
    QTest::newRow("SIGTERM, csv, own journal") << int(SIGTERM) << QStringLiteral("名录.csv") << QStringLiteral("my runs.sqlite3");
    QTest::newRow("SIGINT, xlsx, no journal") << int(SIGINT) << QStringLiteral("名录.xlsx") << QStringLiteral("-");
}

void TestCollectCli::interrupted()
{
    QFETCH(int, signal);
    QFETCH(QString, output);
    QFETCH(QString, journal);
    // Page 2 never answers: the run waits there with page 1's 30 companies collected.
    const QString secondPage = BuildResultPageUrl("acme40", kAll, 2);
    PortalOptions options;
    options.stallMs = 600000;
    options.stallMatch = {secondPage};
    Portal portal(options);
    QTemporaryDir dir;
    QTemporaryDir journalDir;
    QStringList args = arguments("acme40", QString(), false);
    if (!output.isEmpty())
        args << QStringLiteral("--output") << dir.filePath(output);
    if (journal == u"-")
        args << QStringLiteral("--no-journal");
    else if (!journal.isEmpty())
        args << QStringLiteral("--journal") << journalDir.filePath(journal);

    QProcess process;
    startCollect(process, portal.proxyUrl(), args);
    QVERIFY(process.waitForStarted());
    // Waits up to 60 s for page 2 to be requested before sending the row's signal.
    QTRY_VERIFY_WITH_TIMEOUT(portal.requestedUrls().contains(secondPage), 60000);
    QVERIFY(SignalChild(process, signal));
    const Outcome run = finish(process);

    // SIGINT and SIGTERM both end the run with exit 130.
    QCOMPARE(run.exitCode, 130);
    const QList<CompanyRecord> expected = portal::ExpectedRows("acme40", kAll, false).mid(0, 30);
    // The run ends on what happened and how to go on, not on a completion line as well; a file
    // name with a blank is quoted for the shell.
    QVERIFY2(!QString::fromUtf8(run.err).contains(RunCompletionLine(30, 0)), run.err.constData());
    // Exactly three lines on standard error, the third being the stop line.
    const QString stopped = run.errLines().value(2);
    QCOMPARE(run.errLines().size(), 3);
    if (journal.isEmpty()) {
        // With the shared journal the run's number is not known beforehand; the number after "编号"
        // must equal the one in --resume.
        const QRegularExpression line(QStringLiteral("^采集已中断:编号 (\\d+),已采集 30 家企业。继续采集:"
                                                     "corvane-collect --resume=(\\d+)$"));
        const QRegularExpressionMatch match = line.match(stopped);
        QVERIFY2(match.hasMatch() && match.captured(1) == match.captured(2), qPrintable(stopped));
    } else if (journal == u"-") {
        // Without a journal there is no number and no hint, only the count collected.
        QCOMPARE(stopped, QStringLiteral("采集已中断:已采集 30 家企业。"));
    } else {
        // The command as printed carries on into the same file, with the same connections and rules.
        const QString shownJournal = journal.contains(u' ') ? u'\'' + journalDir.filePath(journal) + u'\''
                                                            : journalDir.filePath(journal);
        const QString hint = QStringLiteral("采集已中断:编号 1,已采集 30 家企业。继续采集:corvane-collect --resume=1 --journal %1 "
                                      "--output %2")
                           .arg(shownJournal, dir.filePath(output));
        QCOMPARE(stopped, hint);
    }
    // Without --output the 30 collected rows are on standard output as raw CSV.
    if (output.isEmpty()) {
        QCOMPARE(run.out, rawCsv(expected));
        return;
    }
    // The journal lies in its own folder, so the output file is the only one here.
    QCOMPARE(filesIn(dir.path()), QStringList{output});
    const QString path = dir.filePath(output);
    QList<QStringList> rows;
    if (output.endsWith(u".csv")) {
        bool strict = false;
        // mid(3) skips the CSV file's UTF-8 byte-order mark before strict parsing.
        rows = parseCsv(readAll(path).mid(3), &strict);
        QVERIFY(strict);
    } else {
        rows = readXlsx(path).rows;
    }
    // Header plus the 30 collected rows; the last one carries serial 30 and the 30th company's
    // name.
    QCOMPARE(rows.size(), 31);
    QCOMPARE(rows[0], GridHeaders());
    QCOMPARE(rows[30].value(ColSerial), QStringLiteral("30"));
    QCOMPARE(rows[30].value(ColName), expected[29][ColName]);
}

void TestCollectCli::redrawOnTerminal()
{
    Portal portal;
    int master = -1;
    int slave = -1;
    // The pseudo-terminal's slave end becomes the child's standard error, so the program sees a
    // terminal there while standard output stays a pipe.
    QVERIFY(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0);
    QProcess process;
    process.setChildProcessModifier([slave] { ::dup2(slave, STDERR_FILENO); });
    startCollect(process, portal.proxyUrl(), arguments("acme2", QString(), false));
    const Outcome run = finish(process);
    ::close(slave);
    QCOMPARE(run.exitCode, 0);

    QByteArray screen;
    char buffer[4096];
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
        screen.append(buffer, n);
    ::close(master);
    const QString text = QString::fromUtf8(screen);
    // Each company's line overwrites the one before, on the same screen line.
    QVERIFY2(text.contains(u'\r' + RunCompanyLine(1, false) + QStringLiteral("\x1b[K")), qPrintable(text));
    QVERIFY2(text.contains(u'\r' + RunCompanyLine(0, false) + QStringLiteral("\x1b[K")), qPrintable(text));
    // The completion line for two rows and no failures follows the company lines on the terminal.
    QVERIFY2(text.contains(RunCompletionLine(2, 0)), qPrintable(text));
}

QTEST_GUILESS_MAIN(TestCollectCli)
#include "test_collect_cli.moc"

// corvane-collect with page rules files: the built-in file printed, a user's file (in the
// settings folder or given with --rules) used and recorded, a broken one refused whole, and
// --check-rules on saved pages of the local portal's usual and changed layouts; patterns that are
// slow or that the engine gives up on.

#include "child_process.h"
#include "company_generator.h"
#include "export/columns.h"
#include "export/csv.h"
#include "journal/journal.h"
#include "portal.h"
#include "portal_pages.h"
#include "portal/page_rules.h"
#include "portal/search_urls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace corvane;
using namespace corvane::portal;
using namespace Qt::StringLiterals;

namespace {

// The all-regions value as a QString, used as the region of every search that covers all regions
// and of the rows expected from it.
const QString kAll = QString::fromUtf16(kAllRegions);

// What a finished child run left behind. exitCode stays -1 when the process did not end within the
// wait or did not exit normally, so every comparison with 0, 2, 3 or 5 then fails. Standard output
// stays raw bytes so it can be compared byte for byte with expected CSV; standard error is decoded
// as UTF-8.
struct Outcome
{
    int exitCode = -1;
    QByteArray out;
    QString err;
    // Empty pieces are dropped, so a trailing newline adds no empty last line and lines.size()
    // counts only written lines.
    QStringList errLines() const { return err.split(u'\n', Qt::SkipEmptyParts); }
    QStringList outLines() const { return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts); }
};

// A user's folders: settings (where rules.json lies) and data (the journal).
class Home
{
public:
    // Every name resolves inside the temporary directory, which QTemporaryDir removes when the
    // Home is destroyed, so each test starts with no settings file and no journal.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Lies under the folder that run() passes as XDG_CONFIG_HOME, which is where the program looks
    // for the user's rules file.
    QString userRules() const { return path(u"config/Corvane/rules.json"_s); }
    // Lies under the folder passed as XDG_DATA_HOME; it exists only after a run that keeps a
    // journal.
    QString journal() const { return path(u"data/Corvane/corvane/journal.sqlite3"_s); }

    // Starts corvane-collect from CORVANE_BIN_DIR with its settings and data folders inside this
    // Home and its HTTP traffic sent to proxy. A default-constructed proxy, as the tests that must
    // make no request pass it, sets http_proxy to an empty value. Output is read only after the
    // process ends.
    Outcome run(const QString& proxy, const QStringList& arguments) const
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"http_proxy"_s, proxy);
        env.insert(u"XDG_CONFIG_HOME"_s, path(u"config"_s));
        env.insert(u"XDG_DATA_HOME"_s, path(u"data"_s));
        process.setProcessEnvironment(env);
        process.start(qEnvironmentVariable("CORVANE_BIN_DIR") + u"/src/corvane-collect"_s, arguments);
        Outcome outcome;
        // Waits up to two minutes. On a timeout or a crash, the empty Outcome is returned; a
        // process still running is killed when the QProcess is destroyed.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
            return outcome;
        outcome.exitCode = process.exitCode();
        outcome.out = process.readAllStandardOutput();
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

private:
    QTemporaryDir m_dir;
};

// Creates any missing parent folders, then replaces the file's contents. Empty bytes still count
// as a success (0 written of 0), which the "empty file" case relies on.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The rules written for the portal's changed layout, read from CORVANE_FIXTURES. An unreadable
// fixture yields empty bytes, and the tests that load or hash it then fail instead of crashing.
QByteArray fixtureRules()
{
    QFile file(qEnvironmentVariable("CORVANE_FIXTURES") + u"/rules/changed-layout.json"_s);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lowercase hexadecimal digest, the form the tests compare with the journal's rulesHash and with
// the rules_hash column of the listing.
QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Header row first, then one Raw-style row per record. rawCsv({}) is the header alone, which is
// what a run that collected nothing prints.
QByteArray rawCsv(const QList<CompanyRecord>& rows)
{
    QByteArray csv = CsvRow(GridHeaders(), CsvStyle::Raw);
    for (const CompanyRecord& row : rows)
        csv += CsvRow(row.columns, CsvStyle::Raw);
    return csv;
}

// The built-in file with the value at path (keys separated by dots) replaced, or removed when
// value is undefined.
QJsonValue replaced(const QJsonValue& node, QStringList path, const QJsonValue& value)
{
    // A missing key or a value that is not an object reads as an empty object, so a path through
    // absent keys creates them: path "a.b" on {} with value 1 gives {"a":{"b":1}}. path must hold
    // at least one key.
    QJsonObject object = node.toObject();
    const QString key = path.takeFirst();
    // Rebuilds each object on the way down, since QJsonObject values are copies and can't be
    // edited in place.
    if (!path.isEmpty())
        object.insert(key, replaced(object.value(key), path, value));
    else if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return object;
}

// Parses the built-in text, edits one field and writes the whole file out again in QJsonDocument's
// indented form. Keys come out in QJsonObject's sorted order, so these files differ in layout from
// the built-in text, and the tests check no line numbers for them.
QByteArray builtInWith(const QString& path, const QJsonValue& value = QJsonValue(QJsonValue::Undefined))
{
    const QJsonValue top = QJsonDocument::fromJson(BuiltInPageRulesText()).object();
    return QJsonDocument(replaced(top, path.split(u'.'), value).toObject()).toJson();
}

// The built-in file with text inserted before the first occurrence of before.
QByteArray builtInInserting(const QByteArray& before, const QByteArray& text)
{
    // Works on the raw text rather than a parsed object so that a key written twice survives,
    // since a QJsonObject keeps only one of them. When before is absent, the result is empty, and
    // the case then fails on the empty file's parse error.
    QByteArray file = BuiltInPageRulesText();
    const qsizetype at = file.indexOf(before);
    return at < 0 ? QByteArray() : file.insert(at, text);
}

// Some hundred thousand steps at each place of a page and never a match: minutes on a large page.
const QString kSlowPattern = u"(.{0,300}.{0,300}(?!)>)"_s;
// Gives up at the first place of any page: 2^40 ways to try.
const QString kGivingUpPattern = u"((?:.|.){0,40}(?!)>)"_s;

// A page of the local portal saved as a browser saves it: GBK.
QByteArray savedPage(const QString& url, ContactLayout layout = ContactLayout::Usual)
{
    const qsizetype host = url.indexOf(u"://") + 3;
    const qsizetype slash = url.indexOf(u'/', host);
    QStringEncoder gbk("GBK");
    return gbk.encode(PageFor(url.mid(host, slash - host).toLatin1(), url.mid(slash).toLatin1(), layout).html);
}

} // namespace

// Runs the program in a child process for each case, except printRules's read back and the journal
// checks, which call the library directly.
class TestCollectRules : public QObject
{
    Q_OBJECT

private slots:
    void printRules();
    void brokenRulesFiles_data();
    void brokenRulesFiles();
    void optionRefusals_data();
    void optionRefusals();
    void runsRecordTheirRules();
    void changedLayoutWithMatchingRules_data();
    void changedLayoutWithMatchingRules();
    void checkRules();
    void checkRulesFolderErrors();
    void checkRulesSaysWhenAPatternGivesUp();
    void pagesAPatternGaveUpOnAreRetried();
    void stopDuringASlowMatch_data();
    void stopDuringASlowMatch();
};

void TestCollectRules::printRules()
{
    // The printed text must equal the built-in bytes exactly and read back to the same hash, so a
    // printed file can serve as the start of a user's file.
    Home home;
    const Outcome printed = home.run({}, {u"--print-rules"_s});
    QCOMPARE(printed.exitCode, 0);
    QCOMPARE(printed.out, BuiltInPageRulesText());
    QVERIFY(printed.err.isEmpty());
    const PageRulesLoad back = ReadPageRules(printed.out, u"printed.json"_s);
    QVERIFY2(back.rules, qPrintable(back.error));
    QCOMPARE(back.rules->hash, BuiltInPageRules()->hash);
}

void TestCollectRules::brokenRulesFiles_data()
{
    // Each case gives the file's bytes, the location expected in the message and a reason that
    // must appear in it.
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("where"); // the field's path, or the line of a parse error
    QTest::addColumn<QString>("why");

    // The stray word is on the fifth line, which the parse error must name.
    QTest::newRow("not JSON") << QByteArray("{\n  \"count\": {\n    \"pattern\": \"(x)\"\n  },\n  oops\n}\n")
                              << u"第 5 行"_s << u"不是有效的 JSON"_s;
    QTest::newRow("empty file") << QByteArray() << u"第 1 行"_s << u"不是有效的 JSON"_s;
    QTest::newRow("missing field") << builtInWith(u"contact.detail.fax"_s) << u"contact.detail.fax"_s
                                   << u"缺少这一项"_s;
    QTest::newRow("missing text") << builtInWith(u"texts.lead-after"_s) << u"texts.lead-after"_s << u"缺少这一项"_s;
    QTest::newRow("missing cleaning") << builtInWith(u"introduction.member-site.cleaning"_s)
                                      << u"introduction.member-site.cleaning"_s << u"缺少这一项"_s;
    // A key the rules do not know, inside a field that does exist.
    QTest::newRow("unknown key") << builtInWith(u"contact.member-site.telephone.comment"_s, u"备注"_s)
                                 << u"contact.member-site.telephone.comment"_s << u"未知的项"_s;
    QTest::newRow("unknown top-level key") << builtInWith(u"version"_s, 2) << u"version"_s << u"未知的项"_s;
    QTest::newRow("pattern does not compile")
        << builtInWith(u"contact.member-site.telephone.pattern"_s, u"电话：(.{5,30}"_s)
        << u"contact.member-site.telephone.pattern"_s << u"正则表达式无法编译"_s;
    QTest::newRow("pattern without a capture group") << builtInWith(u"result-list.link.pattern"_s, u"mundline"_s)
                                                     << u"result-list.link.pattern"_s << u"没有捕获组"_s;
    QTest::newRow("count without a capture group") << builtInWith(u"count.pattern"_s, u"共找到(?:<em>)"_s)
                                                   << u"count.pattern"_s << u"没有捕获组"_s;
    QTest::newRow("unknown cleaning step")
        << builtInWith(u"contact.detail.address.cleaning"_s, QJsonArray{u"delhtml"_s, u"trim"_s})
        << u"contact.detail.address.cleaning[1]"_s << u"未知的清理步骤“trim”"_s;
    QTest::newRow("number for a text") << builtInWith(u"texts.country-code"_s, 86) << u"texts.country-code"_s
                                       << u"应为文本"_s;
    QTest::newRow("number for a pattern") << builtInWith(u"count.pattern"_s, 5) << u"count.pattern"_s << u"应为文本"_s;
    QTest::newRow("text for the cleaning list") << builtInWith(u"introduction.detail.cleaning"_s, u"delhtml"_s)
                                                << u"introduction.detail.cleaning"_s << u"应为清理步骤的列表"_s;
    QTest::newRow("number in the cleaning list")
        << builtInWith(u"contact.member-site.fax.cleaning"_s, QJsonArray{1})
        << u"contact.member-site.fax.cleaning[0]"_s << u"应为文本"_s;
    QTest::newRow("list for an object") << builtInWith(u"result-list"_s, QJsonArray{}) << u"result-list"_s
                                        << u"应为对象"_s;
    // A valid JSON file whose top value is not an object is reported for the whole file.
    QTest::newRow("list for the whole file") << QByteArray("[]") << u"整个文件"_s << u"应为对象"_s;
    // Only one of a key written twice would be read, the last, and silently.
    QTest::newRow("a key twice at the top") << builtInInserting("  \"count\"", "  \"texts\": {},\n") << u"texts"_s
                                            << u"这一项写了不止一次(第 "_s;
    QTest::newRow("a key twice in a field, the first broken")
        << builtInInserting("    \"pattern\": \"共找到", "    \"pattern\": \"(broken\",\n") << u"count.pattern"_s
        << u"这一项写了不止一次(第 4 行又写了一次)"_s;
    QTest::newRow("a key twice deep down, spelt two ways")
        << builtInInserting("      \"fax\"", "      \"f\\u0061x\": {\"pattern\": \"(x)\", \"cleaning\": []},\n")
        << u"contact.member-site.fax"_s << u"这一项写了不止一次"_s;
}

// Refused with exit 2 before any request, whether given with --rules or lying in the settings
// folder; the line names the file, the field and the reason, and no run is recorded.
void TestCollectRules::brokenRulesFiles()
{
    // The same bytes go to a file given with --rules and to the settings folder, so all three runs
    // below meet the broken file.
    QFETCH(QByteArray, file);
    QFETCH(QString, where);
    QFETCH(QString, why);

    Portal portal;
    Home home;
    const QString given = home.path(u"mine.json"_s);
    QVERIFY(writeFile(given, file));
    QVERIFY(writeFile(home.userRules(), file));
    // A collection with --rules, a collection relying on the settings file, and --check-rules,
    // which also reads the settings file when no --rules is given.
    for (const QStringList& arguments : {QStringList{u"--keyword"_s, u"acme3"_s, u"--rules"_s, given},
                                         QStringList{u"--keyword"_s, u"acme3"_s},
                                         QStringList{u"--check-rules"_s, home.path(u"."_s)}}) {
        const Outcome outcome = home.run(portal.proxyUrl(), arguments);
        QCOMPARE(outcome.exitCode, 2);
        const QStringList lines = outcome.errLines();
        QCOMPARE(lines.size(), 2);
        // The message names the file that was actually read: the given file when --rules is
        // present, the settings file otherwise.
        const QString named = arguments.contains(u"--rules"_s) ? given : home.userRules();
        // The line starts with the file, then the field's path or the parse-error line, each
        // followed by a colon.
        QVERIFY2(lines[0].startsWith(u"页面规则文件 %1 有误:%2:"_s.arg(named, where)), qPrintable(lines[0]));
        QVERIFY2(lines[0].contains(why), qPrintable(lines[0]));
        QCOMPARE(lines[1], u"用法见 corvane-collect --help"_s);
        QVERIFY(outcome.out.isEmpty());
    }
    // Checked after all three runs: none of them made a single request.
    QVERIFY(portal.requestedUrls().isEmpty());
    // No journal file exists afterwards, so no run was recorded.
    QVERIFY(!QFileInfo::exists(home.journal()));
}

void TestCollectRules::optionRefusals_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    // Shared by every mode that neither collects nor checks rules.
    const QString rulesHere = u"--rules 只能与采集、--resume、--retry-failed 或 --check-rules 一起使用"_s;
    QTest::newRow("--rules with --list-runs") << QStringList{u"--list-runs"_s, u"--rules"_s, u"r.json"_s} << rulesHere;
    QTest::newRow("--rules with --export-run") << QStringList{u"--export-run=1"_s, u"--rules=r.json"_s} << rulesHere;
    QTest::newRow("--rules with --print-rules") << QStringList{u"--print-rules"_s, u"--rules"_s, u"r.json"_s}
                                                << u"选项 --rules 不能与 --print-rules 一起使用"_s;
    QTest::newRow("--rules without a file") << QStringList{u"--keyword"_s, u"acme3"_s, u"--rules="_s}
                                            << u"选项 --rules 缺少值"_s;
    QTest::newRow("--check-rules with --keyword") << QStringList{u"--check-rules"_s, u"."_s, u"--keyword"_s, u"x"_s}
                                                  << u"选项 --keyword 不能与 --check-rules 一起使用"_s;
    QTest::newRow("--check-rules with --output") << QStringList{u"--check-rules"_s, u"."_s, u"--output"_s, u"a.csv"_s}
                                                 << u"选项 --output 不能与 --check-rules 一起使用"_s;
    QTest::newRow("--check-rules with --resume") << QStringList{u"--check-rules"_s, u"."_s, u"--resume"_s}
                                                 << u"--list-runs、--export-run、--resume、--retry-failed、--print-rules 和 --check-rules 只能给出其中一个"_s;
    QTest::newRow("--print-rules with --journal") << QStringList{u"--print-rules"_s, u"--journal"_s, u"j.sqlite3"_s}
                                                  << u"选项 --journal 不能与 --print-rules 一起使用"_s;
    // A file named by --rules that does not exist is refused like an option error, with the same
    // usage line after it.
    QTest::newRow("--rules naming no file") << QStringList{u"--resume"_s, u"--rules"_s, u"/nowhere/rules.json"_s}
                                            << u"页面规则文件 /nowhere/rules.json 不存在"_s;
}

void TestCollectRules::optionRefusals()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    Home home;
    // No proxy is set, since each case must be refused before any request is made.
    const Outcome outcome = home.run({}, arguments);
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.errLines(), (QStringList{line, u"用法见 corvane-collect --help"_s}));
    QVERIFY(outcome.out.isEmpty());
}

// The user's file in the settings folder is read; --rules goes over it; without either the
// built-in rules are. Each run keeps the hash of the file's bytes and its path, and the listing
// names the file of a run that read with one.
void TestCollectRules::runsRecordTheirRules()
{
    // Three collections in a row: with the fixture's rules in the settings folder, with --rules
    // naming a copy of the built-in rules over that file, and with no file at all.
    Portal portal;
    Home home;
    const QByteArray userBytes = fixtureRules();
    QVERIFY(writeFile(home.userRules(), userBytes));
    Outcome outcome = home.run(portal.proxyUrl(), {u"--keyword"_s, u"acme3"_s});
    QCOMPARE(outcome.exitCode, 0);
    // The fixture's rules also read the usual layout, giving the rows the built-in rules give.
    QCOMPARE(outcome.out, rawCsv(ExpectedRows(u"acme3"_s, kAll, false)));

    const QString copy = home.path(u"copy of the built-in rules.json"_s);
    QVERIFY(writeFile(copy, BuiltInPageRulesText()));
    outcome = home.run(portal.proxyUrl(), {u"--keyword"_s, u"acme4"_s, u"--rules"_s, copy});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.out, rawCsv(ExpectedRows(u"acme4"_s, kAll, false)));

    QVERIFY(QFile::remove(home.userRules()));
    QCOMPARE(home.run(portal.proxyUrl(), {u"--keyword"_s, u"acme5"_s}).exitCode, 0);

    {
        Journal journal;
        QVERIFY(journal.open(home.journal()));
        // The journal lists runs newest first: index 0 is the acme5 run with the built-in rules,
        // whose path is empty yet whose hash is still that of the built-in text.
        const QList<RunSummary> runs = journal.runs();
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[0].info.rulesPath, QString());
        QCOMPARE(runs[0].info.rulesHash, sha256(BuiltInPageRulesText()));
        QCOMPARE(runs[1].info.rulesPath, copy);
        QCOMPARE(runs[1].info.rulesHash, sha256(BuiltInPageRulesText()));
        QCOMPARE(runs[2].info.rulesPath, home.userRules());
        QCOMPARE(runs[2].info.rulesHash, sha256(userBytes));
    }

    outcome = home.run({}, {u"--list-runs"_s});
    QCOMPARE(outcome.exitCode, 0);
    QStringList lines = outcome.outLines();
    // A header line plus one line per run, newest first.
    QCOMPARE(lines.size(), 4);
    // The newest run used the built-in rules and its line has no rules column.
    QCOMPARE(lines[1].split(u'\t').size(), 8); // the built-in rules: nothing to say
    QVERIFY2(lines[2].endsWith(u"\t已完成\t页面规则文件 %1"_s.arg(copy)), qPrintable(lines[2]));
    QVERIFY2(lines[3].endsWith(u"\t已完成\t页面规则文件 %1"_s.arg(home.userRules())), qPrintable(lines[3]));

    outcome = home.run({}, {u"--list-runs"_s, u"--tsv"_s});
    lines = outcome.outLines();
    QCOMPARE(lines.size(), 4);
    // The TSV form always has the rules columns; for the built-in rules the file column is empty
    // and the hash is still filled in.
    QCOMPARE(lines[0], u"id\tstarted\tkeyword\tregion\tintroductions\trows\tfailed_pages\tstate\trules_file\trules_hash"_s);
    // mid(7) keeps the last three columns: state, rules file and rules hash.
    QCOMPARE(lines[1].split(u'\t').mid(7), (QStringList{u"completed"_s, QString(), sha256(BuiltInPageRulesText())}));
    QCOMPARE(lines[3].split(u'\t').mid(7), (QStringList{u"completed"_s, home.userRules(), sha256(userBytes)}));
}

void TestCollectRules::changedLayoutWithMatchingRules_data()
{
    // Each case gives the arguments of the search and the keyword, region and introductions flag
    // that ExpectedRows needs for that search.
    QTest::addColumn<QStringList>("search");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QString>("region");
    QTest::addColumn<bool>("introductions");

    QTest::newRow("two pages with introductions")
        << QStringList{u"--keyword"_s, u"acme45"_s, u"--introductions"_s} << u"acme45"_s << kAll << true;
    // A Chinese keyword and a province, fetched over three connections at once.
    QTest::newRow("a region, several connections")
        << QStringList{u"--keyword"_s, u"阀门"_s, u"--region"_s, u"广东"_s, u"--parallel"_s, u"3"_s} << u"阀门"_s
        << u"广东"_s << false;
}

// The portal's changed layout, read with the fixture's rules, gives byte for byte the rows the
// built-in rules give on the usual layout, in a run and in the resume of a run it stopped.
void TestCollectRules::changedLayoutWithMatchingRules()
{
    // Three runs share one Home and so one journal: the usual layout with the built-in rules, the
    // changed layout with the fixture's rules, and a changed-layout run without them that stops
    // and is then resumed.
    QFETCH(QStringList, search);
    QFETCH(QString, keyword);
    QFETCH(QString, region);
    QFETCH(bool, introductions);

    Home home;
    const QString rules = home.path(u"changed-layout.json"_s);
    QVERIFY(writeFile(rules, fixtureRules()));
    Portal usual;
    // No settings file exists here, so this run reads with the built-in rules.
    const Outcome before = home.run(usual.proxyUrl(), search);
    QCOMPARE(before.exitCode, 0);
    QCOMPARE(before.out, rawCsv(ExpectedRows(keyword, region, introductions)));

    PortalOptions options;
    options.changedLayout = true;
    Portal changed(options);
    const Outcome after = home.run(changed.proxyUrl(), search + QStringList{u"--rules"_s, rules});
    QCOMPARE(after.exitCode, 0);
    QCOMPARE(after.out, before.out);

    // Without them the run stops after five companies, resumable; resumed with them, it ends
    // with the same rows.
    const Outcome stopped = home.run(changed.proxyUrl(), search);
    // Exit code 5 marks a run stopped because the pages no longer match the rules; its output is
    // the header alone.
    QCOMPARE(stopped.exitCode, 5);
    QVERIFY2(stopped.err.contains(u"连续 5 家企业的联系方式页面无法识别"_s), qPrintable(stopped.err));
    QCOMPARE(stopped.out, rawCsv({}));
    // Carries "--parallel" and its value over to the resume. When it is absent, the second mid
    // takes zero items, so whatever the first mid returned is dropped.
    const QStringList connections = search.mid(search.indexOf(u"--parallel"_s)).mid(0, search.contains(u"--parallel"_s) ? 2 : 0);
    const Outcome resumed = home.run(changed.proxyUrl(), QStringList{u"--resume"_s, u"--rules"_s, rules} + connections);
    QCOMPARE(resumed.exitCode, 0);
    QCOMPARE(resumed.out, before.out);

    // The run keeps both sets of rules it read with, and names the last.
    {
        Journal journal;
        QVERIFY(journal.open(home.journal()));
        const QList<RunSummary> runs = journal.runs();
        // Resuming adds no run. Newest first, index 0 is the stopped and resumed run and index 1
        // the run with the fixture's rules.
        QCOMPARE(runs.size(), 3);
        QCOMPARE(runs[0].info.rulesPath, rules);
        QCOMPARE(runs[0].info.rulesHash, sha256(fixtureRules()));
        using Used = QList<QPair<QString, QString>>;
        // The history lists each set of rules in the order the run read with it: the built-in one,
        // empty path, before the resume's file.
        QCOMPARE(journal.rulesHistory(runs[0].id),
                 (Used{{sha256(BuiltInPageRulesText()), QString()}, {sha256(fixtureRules()), rules}}));
        QCOMPARE(journal.rulesHistory(runs[1].id), (Used{{sha256(fixtureRules()), rules}}));
    }
    const QStringList listed = home.run({}, {u"--list-runs"_s}).outLines();
    // The listing's first run line is the newest run, named with the rules of its resume.
    QVERIFY2(listed.value(1).endsWith(u"\t已完成\t页面规则文件 %1"_s.arg(rules)), qPrintable(listed.value(1)));
}

// Saved pages of both layouts: the usual ones read with the built-in rules and the changed
// contact pages do not; the fixture's rules read both. A result page without a company link and
// a count page without the count cannot be read with either.
void TestCollectRules::checkRules()
{
    // Folder of saved pages whose file-name prefixes tell --check-rules what kind of page each is.
    Home home;
    const QString folder = home.path(u"saved"_s);
    const Search search = SearchFromBoxes(u"acme45"_s, kAll);
    QVERIFY(writeFile(folder + u"/count-acme45.html"_s, savedPage(BuildResultPageUrl(u"acme45"_s, kAll, 1))));
    // A count page that holds no count, so no rules can read it.
    QVERIFY(writeFile(folder + u"/count-empty.html"_s, QByteArray("<html><body>\xc3\xbb\xd3\xd0</body></html>")));
    for (int page = 1; page <= 3; ++page) // page 3 is past the listing
        QVERIFY(writeFile(folder + u"/result-%1.html"_s.arg(page), savedPage(BuildResultPageUrl(u"acme45"_s, kAll, page))));
    QStringList changedPages;
    for (PageStyle style : {PageStyle::MemberSite, PageStyle::Detail}) {
        // Picks a company of that style on page 1 that has a contact person, a telephone and a
        // mobile, so the changed contact page must show these fields as not found rather than
        // absent from the company.
        const QList<Company> companies = CompaniesOnPage(search, 1);
        const auto company = std::find_if(companies.begin(), companies.end(), [&](const Company& c) {
            return c.style == style && c.contactPerson && c.telephone && c.mobile;
        });
        QVERIFY(company != companies.end());
        const QString family = style == PageStyle::Detail ? u"detail"_s : u"member"_s;
        QVERIFY(writeFile(folder + u"/%1-contact-%2.html"_s.arg(family, company->id), savedPage(company->contactUrl)));
        changedPages << u"%1-contact-changed-%2.html"_s.arg(family, company->id);
        QVERIFY(writeFile(folder + u'/' + changedPages.last(), savedPage(company->contactUrl, ContactLayout::Changed)));
        QVERIFY(writeFile(folder + u"/%1-intro-%2.html"_s.arg(family, company->id), savedPage(company->introductionUrl)));
    }
    // An .html page whose name starts with no known kind: reported as skipped and counted.
    QVERIFY(writeFile(folder + u"/notes.html"_s, "<html></html>"));
    QVERIFY(writeFile(folder + u"/readme.txt"_s, "not a page"));

    Outcome outcome = home.run({}, {u"--check-rules"_s, folder});
    // Exit code 3 says that at least one saved page could not be read.
    QCOMPARE(outcome.exitCode, 3);
    QStringList lines = outcome.outLines();
    QCOMPARE(lines.first(), u"页面规则:内置规则"_s);
    for (const QString& name : changedPages) {
        // Each page's report starts with a line of its file name and page kind, followed by one
        // line per field and a verdict.
        const qsizetype at = lines.indexOf(name + (name.startsWith(u"detail"_s) ? u":详细信息联系方式页"_s : u":会员网站联系方式页"_s));
        QVERIFY2(at >= 0, qPrintable(name));
        const QString family = name.startsWith(u"detail"_s) ? u"detail"_s : u"member-site"_s;
        // All six contact fields are not found on the changed page, and the verdict follows as the
        // seventh line.
        QCOMPARE(lines.mid(at + 1, 7),
                 (QStringList{u"  contact.%1.contact-person:没有找到"_s.arg(family), u"  contact.%1.telephone:没有找到"_s.arg(family),
                              u"  contact.%1.fax:没有找到"_s.arg(family), u"  contact.%1.mobile:没有找到"_s.arg(family),
                              u"  contact.%1.address:没有找到"_s.arg(family), u"  contact.%1.postcode:没有找到"_s.arg(family),
                              u"  → 无法识别"_s}));
    }
    const qsizetype resultPage = lines.indexOf(u"result-1.html:企业列表页"_s);
    QVERIFY(resultPage >= 0);
    QCOMPARE(lines[resultPage + 1], u"  result-list.link:找到 30 处"_s);
    QVERIFY(lines.contains(u"notes.html:跳过,文件名的开头不是已知的页面种类"_s));
    QVERIFY(!outcome.out.contains("readme"));
    // The report ends with one summary line per page kind, then the count of skipped files.
    QCOMPARE(lines.mid(lines.size() - 7),
             (QStringList{u"检测页(count-):读取 2 个,无法识别 1 个"_s, u"企业列表页(result-):读取 3 个,无法识别 1 个"_s,
                          u"会员网站联系方式页(member-contact-):读取 2 个,无法识别 1 个"_s,
                          u"详细信息联系方式页(detail-contact-):读取 2 个,无法识别 1 个"_s,
                          u"会员网站公司介绍页(member-intro-):读取 1 个,无法识别 0 个"_s,
                          u"详细信息公司介绍页(detail-intro-):读取 1 个,无法识别 0 个"_s, u"跳过的文件:1 个"_s}));

    // The fixture's rules read both layouts; without the two pages nothing could read, all reads.
    const QString rules = home.path(u"changed-layout.json"_s);
    QVERIFY(writeFile(rules, fixtureRules()));
    // Removes the two pages that no rules can read, so the second check has no unreadable page and
    // exits 0.
    QVERIFY(QFile::remove(folder + u"/count-empty.html"_s));
    QVERIFY(QFile::remove(folder + u"/result-3.html"_s));
    outcome = home.run({}, {u"--check-rules"_s, folder, u"--rules"_s, rules});
    QCOMPARE(outcome.exitCode, 0);
    lines = outcome.outLines();
    QCOMPARE(lines.first(), u"页面规则:%1"_s.arg(rules));
    QVERIFY(!lines.contains(u"  → 无法识别"_s));
    // Only the six per-kind lines are compared; notes.html is still there, so the skipped line
    // remains last.
    QCOMPARE(lines.mid(lines.size() - 7, 6),
             (QStringList{u"检测页(count-):读取 1 个,无法识别 0 个"_s, u"企业列表页(result-):读取 2 个,无法识别 0 个"_s,
                          u"会员网站联系方式页(member-contact-):读取 2 个,无法识别 0 个"_s,
                          u"详细信息联系方式页(detail-contact-):读取 2 个,无法识别 0 个"_s,
                          u"会员网站公司介绍页(member-intro-):读取 1 个,无法识别 0 个"_s,
                          u"详细信息公司介绍页(detail-intro-):读取 1 个,无法识别 0 个"_s}));
}

void TestCollectRules::checkRulesFolderErrors()
{
    // A missing folder and a plain file are both refused with exit code 2.
    Home home;
    Outcome outcome = home.run({}, {u"--check-rules"_s, home.path(u"missing"_s)});
    QCOMPARE(outcome.exitCode, 2);
    QCOMPARE(outcome.errLines().first(), u"--check-rules 的文件夹无法读取: %1"_s.arg(home.path(u"missing"_s)));
    QVERIFY(writeFile(home.path(u"a file"_s), "x"));
    QCOMPARE(home.run({}, {u"--check-rules"_s, home.path(u"a file"_s)}).exitCode, 2);

    // An empty folder says so; nothing in it is unreadable.
    QVERIFY(QDir().mkpath(home.path(u"empty"_s)));
    // An empty folder is not an error: exit code 0 and a line saying it holds no .html page.
    outcome = home.run({}, {u"--check-rules"_s, home.path(u"empty"_s)});
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY(outcome.outLines().contains(u"文件夹 %1 中没有 .html 页面"_s.arg(home.path(u"empty"_s))));
    // Looking for the user's rules makes no settings file nor its folder.
    QVERIFY(!QFileInfo::exists(home.path(u"config"_s)));
}

// A field whose pattern the engine gives up on is not "not found": the page cannot be read.
void TestCollectRules::checkRulesSaysWhenAPatternGivesUp()
{
    Home home;
    const QString folder = home.path(u"saved"_s);
    QVERIFY(writeFile(folder + u"/result-1.html"_s, savedPage(BuildResultPageUrl(u"acme45"_s, kAll, 1))));
    // A member-site company on page 1 with a telephone and an address, so those two fields are
    // present on its contact page.
    const QList<Company> companies = CompaniesOnPage(SearchFromBoxes(u"acme45"_s, kAll), 1);
    const auto member = std::find_if(companies.begin(), companies.end(), [](const Company& c) {
        return c.style == PageStyle::MemberSite && c.telephone && c.address;
    });
    QVERIFY(member != companies.end());
    QVERIFY(writeFile(folder + u"/member-contact-1.html"_s, savedPage(member->contactUrl)));
    // Two patterns are replaced with the one the engine gives up on: the result list's name and
    // the member-site telephone.
    QJsonDocument rules = QJsonDocument::fromJson(builtInWith(u"result-list.name.pattern"_s, kGivingUpPattern));
    rules.setObject(replaced(rules.object(), {u"contact"_s, u"member-site"_s, u"telephone"_s, u"pattern"_s},
                             kGivingUpPattern).toObject());
    QVERIFY(writeFile(home.path(u"rules.json"_s), rules.toJson()));

    const Outcome outcome = home.run({}, {u"--check-rules"_s, folder, u"--rules"_s, home.path(u"rules.json"_s)});
    QCOMPARE(outcome.exitCode, 3);
    const QStringList lines = outcome.outLines();
    const qsizetype result = lines.indexOf(u"result-1.html:企业列表页"_s);
    QVERIFY(result >= 0);
    // The other fields of the result page are still reported with their matches; the one that gave
    // up alone makes the page unreadable.
    QCOMPARE(lines.mid(result + 1, 5), (QStringList{u"  result-list.link:找到 30 处"_s, u"  result-list.name:匹配超出限制"_s,
                                                    u"  result-list.province:找到 29 处"_s,
                                                    u"  result-list.main-business:找到 30 处"_s, u"  → 无法识别"_s}));
    const qsizetype contact = lines.indexOf(u"member-contact-1.html:会员网站联系方式页"_s);
    QVERIFY(contact >= 0);
    // Field lines follow the order of checkRules: contact person first, so the telephone is at +2,
    // the address at +5 and the verdict at +7.
    QCOMPARE(lines.value(contact + 2), u"  contact.member-site.telephone:匹配超出限制"_s);
    // The address still matches, so giving up in one field does not stop the fields after it.
    QVERIFY(lines.value(contact + 5).startsWith(u"  contact.member-site.address:找到 “"_s));
    QCOMPARE(lines.value(contact + 7), u"  → 无法识别"_s);
}

// A result page whose list pattern gave up is a failed page of the run, kept in the journal:
// --retry-failed reads it again, and with rules that can read it collects its companies.
void TestCollectRules::pagesAPatternGaveUpOnAreRetried()
{
    Portal portal;
    Home home;
    const QString givingUp = home.path(u"giving-up.json"_s);
    QVERIFY(writeFile(givingUp, builtInWith(u"result-list.name.pattern"_s, kGivingUpPattern)));
    const QString usual = home.path(u"usual.json"_s);
    QVERIFY(writeFile(usual, BuiltInPageRulesText()));

    // With the name pattern giving up on result pages, the run ends with exit code 3 and counts
    // its failed pages.
    Outcome outcome = home.run(portal.proxyUrl(), {u"--keyword"_s, u"acme31"_s, u"--rules"_s, givingUp});
    QCOMPARE(outcome.exitCode, 3);
    QCOMPARE(outcome.errLines().last(), u"采集完成,共采集到企业数:2,读取失败页面数:2"_s);
    // Retrying with the same rules fails on the same pages and keeps them as failed.
    outcome = home.run(portal.proxyUrl(), {u"--retry-failed"_s, u"--rules"_s, givingUp});
    QCOMPARE(outcome.exitCode, 3);
    QVERIFY2(outcome.err.contains(u"重新采集完成:成功 0 个,仍然失败 2 个"_s), qPrintable(outcome.err));
    // Retrying with a copy of the built-in rules reads them, and the output is the run's full CSV.
    outcome = home.run(portal.proxyUrl(), {u"--retry-failed"_s, u"--rules"_s, usual});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.out, rawCsv(ExpectedRows(u"acme31"_s, kAll, false)));
}

void TestCollectRules::stopDuringASlowMatch_data()
{
    QTest::addColumn<QString>("field");
    // Counting page 1's requests tells whether the slow match has been reached: the count pattern
    // runs on the probe's read, the list pattern on the run's second read.
    QTest::addColumn<int>("reads"); // the requests for page 1 before the stop: the probe's, then the run's
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("journal");
    QTest::newRow("the probe's count") << u"count.pattern"_s << 1 << int(SIGINT) << true;
    QTest::newRow("a result page's list") << u"result-list.name.pattern"_s << 2 << int(SIGINT) << true;
    // SIGTERM with no journal must end the same way as SIGINT with one.
    QTest::newRow("a result page's list, SIGTERM, no journal") << u"result-list.name.pattern"_s << 2 << int(SIGTERM) << false;
}

// On result pages of 500 KB, the stop comes while a slow pattern reads page 1: the program ends
// at once, on the line that says it was stopped, and on no completion line.
void TestCollectRules::stopDuringASlowMatch()
{
    // Starts the process directly rather than through Home::run, because the test must signal it
    // while it is still running.
    QFETCH(QString, field);
    QFETCH(int, reads);
    QFETCH(int, signal);
    QFETCH(bool, journal);
    PortalOptions options;
    // Full-size result pages of 500 KB make the slow pattern take minutes on each page.
    options.realSizePages = true;
    options.resultPageBytes = 500 * 1024;
    Portal portal(options);
    Home home;
    QVERIFY(writeFile(home.path(u"slow.json"_s), builtInWith(field, kSlowPattern)));
    const QString firstPage = BuildResultPageUrl(u"acme45"_s, kAll, 1);

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"http_proxy"_s, portal.proxyUrl());
    env.insert(u"XDG_CONFIG_HOME"_s, home.path(u"config"_s));
    env.insert(u"XDG_DATA_HOME"_s, home.path(u"data"_s));
    process.setProcessEnvironment(env);
    QStringList arguments{u"--keyword"_s, u"acme45"_s, u"--rules"_s, home.path(u"slow.json"_s)};
    if (!journal)
        arguments << u"--no-journal"_s;
    process.start(qEnvironmentVariable("CORVANE_BIN_DIR") + u"/src/corvane-collect"_s, arguments);
    QVERIFY(process.waitForStarted());
    // Waits until page 1 has been requested exactly `reads` times, so the slow pattern is known to
    // be running on it.
    QTRY_VERIFY_WITH_TIMEOUT(portal.requestedUrls().count(firstPage) == reads, 60000);
    QTest::qWait(300); // into the match: it would take minutes
    QElapsedTimer stop;
    stop.start();
    QVERIFY(corvane::testing::SignalChild(process, signal));
    QVERIFY(process.waitForFinished(60000));
    const qint64 ms = stop.elapsed();
    // At most five seconds may pass from the signal to the end, far less than the match would
    // take.
    QVERIFY2(ms < 5000, qPrintable(u"%1 ms from the signal to the end"_s.arg(ms)));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Both signals are expected to end with exit code 130.
    QCOMPARE(process.exitCode(), 130);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    const QStringList lines = err.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(!err.contains(u"采集完成"_s), qPrintable(err));
    QVERIFY2(lines.last().startsWith(u"采集已中断:"_s), qPrintable(err));
    // Exactly one line reports the stop.
    QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QString& line) { return line.startsWith(u"采集已中断"_s); }), 1);
    // Page 1 is not asked for again after the signal.
    QCOMPARE(portal.requestedUrls().count(firstPage), reads);
}

// Provides a QCoreApplication without a GUI, which QProcess and the QTRY waits need for their
// events.
QTEST_GUILESS_MAIN(TestCollectRules)
#include "test_collect_rules.moc"

// corvane-collect with files it cannot use: a FIFO, a folder, a missing or unreadable file as
// rules, search list or journal, and a search too long to send. Each is refused at once with
// its exit status and a line in Chinese; none of them holds the program.

#include "fifo.h"
#include "portal.h"
#include "startup/qt_translations.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace corvane;
using namespace corvane::testing;
using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    int exitCode = -1;
    bool held = false; // it had not ended by itself in time
    QByteArray out;
    QString err;
};

// What a case puts into the user's folders before the program starts, each at a path below
// the home folder.
struct Setup
{
    QStringList fifos;
    QStringList folders;
    QStringList unreadable; // files the user may not read
    QList<std::pair<QString, QByteArray>> files;
};

Setup Fifos(const QStringList& names)
{
    Setup setup;
    setup.fifos = names;
    return setup;
}

Setup Folders(const QStringList& names)
{
    Setup setup;
    setup.folders = names;
    return setup;
}

Setup Unreadable(const QString& name)
{
    Setup setup;
    setup.unreadable = {name};
    return setup;
}

Setup File(const QString& name, const QByteArray& bytes)
{
    Setup setup;
    setup.files = {{name, bytes}};
    return setup;
}

class Home
{
public:
    QString path() const { return m_dir.path(); }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    bool prepare(const Setup& setup)
    {
        for (const QString& folder : setup.folders)
            QDir().mkpath(path(folder));
        for (const auto& [name, bytes] : setup.files) {
            if (!write(name, bytes))
                return false;
        }
        for (const QString& name : setup.unreadable) {
            if (!write(name, "{}") || !QFile::setPermissions(path(name), QFileDevice::WriteOwner))
                return false;
        }
        for (const QString& name : setup.fifos) {
            QDir().mkpath(QFileInfo(path(name)).absolutePath());
            m_fifos.emplace_back(std::make_unique<Fifo>(path(name)));
            if (!m_fifos.back()->made())
                return false;
        }
        return true;
    }

    // A program held by a FIFO is let go (it then reads nothing), so a fault fails the test
    // instead of hanging it; it is never signalled.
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
        // Generous: a refusal takes milliseconds, the longest case here a few seconds.
        if (!process.waitForFinished(30000)) {
            outcome.held = true;
            for (int round = 0; round < 120 && process.state() != QProcess::NotRunning; ++round) {
                for (const auto& fifo : m_fifos)
                    fifo->release();
                process.waitForFinished(1000);
            }
        }
        if (process.state() != QProcess::NotRunning)
            process.waitForFinished(60000);
        if (process.state() != QProcess::NotRunning || process.exitStatus() != QProcess::NormalExit)
            return outcome;
        outcome.exitCode = process.exitCode();
        outcome.out = process.readAllStandardOutput();
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

private:
    bool write(const QString& name, const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path(name)).absolutePath());
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<Fifo>> m_fifos;
};

// Latin words left in standard error once the paths and the program's own names are taken out.
QStringList englishWords(QString err, const QString& home)
{
    err.remove(QRegularExpression(QRegularExpression::escape(home) + u"[^\\s:]*"_s));
    err.remove(u"corvane-collect --help"_s);
    static const QRegularExpression word(u"[A-Za-z]{2,}"_s);
    static const QStringList ours{u"JSON"_s, u"HTTP"_s, u"MiB"_s};
    QStringList found;
    for (auto it = word.globalMatch(err); it.hasNext();) {
        const QString w = it.next().captured();
        if (!ours.contains(w))
            found.append(w);
    }
    return found;
}

} // namespace

Q_DECLARE_METATYPE(Setup)

class TestCollectFiles : public QObject
{
    Q_OBJECT

private slots:
    void refusedFiles_data();
    void refusedFiles();
    void checkRulesNamesWhatIsNotAPage();
};

void TestCollectFiles::refusedFiles_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QStringList>("arguments"); // {h} is the home folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("line"); // a line of standard error, {h} as above
    QTest::addColumn<bool>("requests"); // whether the portal hears of it

    const QString userRules = u"config/Corvane/rules.json"_s;
    const QString notRegular = u"不是普通文件(可能是管道或设备)"_s;
    const QString folder = u"这是一个文件夹,不是文件"_s;
    const QStringList collect{u"--keyword"_s, u"acme3"_s};

    QTest::newRow("FIFO as --rules") << Fifos({u"r.json"_s}) << collect + QStringList{u"--rules"_s, u"{h}/r.json"_s} << 2
                                     << u"无法读取页面规则文件 {h}/r.json:"_s + notRegular << false;
    QTest::newRow("FIFO as rules.json beside the settings")
        << Fifos({userRules}) << collect << 2 << u"无法读取页面规则文件 {h}/"_s + userRules + u':' + notRegular << false;
    QTest::newRow("FIFO as --searches") << Fifos({u"s.txt"_s}) << QStringList{u"--searches"_s, u"{h}/s.txt"_s} << 2
                                        << u"无法读取搜索列表 {h}/s.txt: "_s + notRegular << false;
    QTest::newRow("FIFO as the settings file")
        << Fifos({u"config/Corvane/corvane.ini"_s}) << collect << 0 << u"采集完成,共采集到企业数:3"_s << true;
    QTest::newRow("FIFO as --journal, listing") << Fifos({u"j.sqlite3"_s})
                                                << QStringList{u"--list-runs"_s, u"--journal"_s, u"{h}/j.sqlite3"_s} << 4
                                                << u"无法打开采集记录 {h}/j.sqlite3: {h}/j.sqlite3:"_s + notRegular << false;
    QTest::newRow("FIFO as --journal, collecting")
        << Fifos({u"j.sqlite3"_s}) << collect + QStringList{u"--journal"_s, u"{h}/j.sqlite3"_s} << 0
        << u"无法保存采集记录:{h}/j.sqlite3:"_s + notRegular + u"。本次采集仍会继续,但中断后无法恢复。"_s << true;
    // Written beside it and renamed over it, as over any file: nothing waits.
    QTest::newRow("FIFO as --output") << Fifos({u"out.csv"_s}) << collect + QStringList{u"--output"_s, u"{h}/out.csv"_s}
                                      << 0 << u"采集完成,共采集到企业数:3"_s << true;

    QTest::newRow("folder as --rules") << Folders({u"dir"_s}) << collect + QStringList{u"--rules"_s, u"{h}/dir"_s} << 2
                                       << u"无法读取页面规则文件 {h}/dir:"_s + folder << false;
    QTest::newRow("folder as rules.json") << Folders({userRules}) << collect << 2
                                          << u"无法读取页面规则文件 {h}/"_s + userRules + u':' + folder << false;
    QTest::newRow("folder as --searches") << Folders({u"dir"_s}) << QStringList{u"--searches"_s, u"{h}/dir"_s} << 2
                                          << u"无法读取搜索列表 {h}/dir: "_s + folder << false;
    QTest::newRow("folder as --journal") << Folders({u"dir"_s})
                                         << QStringList{u"--list-runs"_s, u"--journal"_s, u"{h}/dir"_s} << 4
                                         << u"无法打开采集记录 {h}/dir: {h}/dir:"_s + folder << false;

    QTest::newRow("missing --searches") << Setup{} << QStringList{u"--searches"_s, u"{h}/nofile.txt"_s} << 2
                                        << u"无法读取搜索列表 {h}/nofile.txt: 文件不存在"_s << false;
    QTest::newRow("missing --rules") << Setup{} << collect + QStringList{u"--rules"_s, u"{h}/nofile.json"_s} << 2
                                     << u"页面规则文件 {h}/nofile.json 不存在"_s << false;
    QTest::newRow("unreadable --rules") << Unreadable(u"r.json"_s)
                                        << collect + QStringList{u"--rules"_s, u"{h}/r.json"_s} << 2
                                        << u"无法读取页面规则文件 {h}/r.json:没有访问权限"_s << false;
    QTest::newRow("unreadable --searches") << Unreadable(u"s.txt"_s)
                                           << QStringList{u"--searches"_s, u"{h}/s.txt"_s} << 2
                                           << u"无法读取搜索列表 {h}/s.txt: 没有访问权限"_s << false;
    // Qt's own words, in the window's Chinese.
    QTest::newRow("broken JSON") << File(u"r.json"_s, "{\"count\": {\"pattern\": \"(x)\"}\n")
                                 << collect + QStringList{u"--rules"_s, u"{h}/r.json"_s} << 2
                                 << u"页面规则文件 {h}/r.json 有误:第 2 行:不是有效的 JSON(未终止的对象)"_s << false;

    // 9 MB: a search libcurl cannot send. A probe that fails, with its reason.
    const QByteArray huge = QString(3000000, u'阀').toUtf8() + '\n';
    QTest::newRow("9 MB keyword in --searches") << File(u"s.txt"_s, huge)
                                                << QStringList{u"--searches"_s, u"{h}/s.txt"_s} << 1
                                                << u"原因:关键词或地区过长,网址超出了长度上限"_s << false;
    QTest::newRow("long region in --searches")
        << File(u"s.txt"_s, "阀门\t" + QString(200000, u'省').toUtf8() + '\n')
        << QStringList{u"--searches"_s, u"{h}/s.txt"_s} << 1 << u"无法发出检测请求!"_s << false;
}

void TestCollectFiles::refusedFiles()
{
    QFETCH(Setup, setup);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, line);
    QFETCH(bool, requests);

    if (!setup.unreadable.isEmpty() && ::geteuid() == 0)
        QSKIP("root reads every file whatever its permissions");
    if (line.contains(u"未终止的对象"_s) && !InstallQtChineseTranslations())
        QSKIP("qt6-translations-l10n is not installed");
    portal::Portal portal;
    Home home;
    QVERIFY(home.prepare(setup));
    for (QString& argument : arguments)
        argument.replace(u"{h}"_s, home.path());
    line.replace(u"{h}"_s, home.path());

    const Outcome outcome = home.run(portal.proxyUrl(), arguments);
    QVERIFY2(!outcome.held, "held by a file it should have refused");
    QCOMPARE(outcome.exitCode, exitCode);
    const QStringList lines = outcome.err.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(line), qPrintable(outcome.err.left(2000)));
    const QStringList english = englishWords(outcome.err, home.path());
    QVERIFY2(english.isEmpty(), qPrintable(english.join(u' ')));
    QCOMPARE(!portal.requestedUrls().isEmpty(), requests);
}

// A saved page that is a FIFO or a folder is named, with why it was not read, and counts as a
// page that cannot be read; the pages beside it are checked as usual.
void TestCollectFiles::checkRulesNamesWhatIsNotAPage()
{
    Home home;
    Setup pages = Fifos({u"pages/count-fifo.html"_s});
    pages.folders = {u"pages/result-folder.html"_s};
    QVERIFY(home.prepare(pages));
    const Outcome outcome = home.run({}, {u"--check-rules"_s, home.path(u"pages"_s)});
    QVERIFY2(!outcome.held, "held by a FIFO among the pages");
    QCOMPARE(outcome.exitCode, 3);
    const QStringList lines = QString::fromUtf8(outcome.out).split(u'\n');
    QVERIFY2(lines.contains(u"count-fifo.html:检测页,无法读取文件:不是普通文件(可能是管道或设备)"_s), outcome.out.constData());
    QVERIFY2(lines.contains(u"result-folder.html:企业列表页,无法读取文件:这是一个文件夹,不是文件"_s), outcome.out.constData());
    QVERIFY(lines.contains(u"检测页(count-):读取 1 个,无法识别 1 个"_s));
}

QTEST_GUILESS_MAIN(TestCollectFiles)
#include "test_collect_files.moc"
